// Explicit direction controls kept within a nesting depth for FriBidi.
#include "sdlbidi.h"

#include <bitset>

unsigned SDLBidiBoundDepth(FriBidiCharType* pTypes, FriBidiStrIndex nCount) {
    // The stack's entries above the paragraph's (true for an isolate), and
    // the controls past the depth still open, counted as the algorithm
    // counts those past its own limit: an embedding opened inside an
    // isolate past the depth is not counted, a closed isolate closes the
    // embeddings past the depth opened inside it.
    std::bitset<SDL_BIDI_DEPTH_MAX> isolate;
    unsigned depth = 0, isolates = 0, overIsolates = 0, overEmbeddings = 0, changed = 0;
    auto drop = [&](FriBidiCharType& t) {
        t = FRIBIDI_TYPE_BN;
        ++changed;
    };
    for (FriBidiStrIndex i = 0; i < nCount; ++i) {
        FriBidiCharType& t = pTypes[i];
        switch (t) {
            case FRIBIDI_TYPE_LRE:
            case FRIBIDI_TYPE_RLE:
            case FRIBIDI_TYPE_LRO:
            case FRIBIDI_TYPE_RLO:
                if (overIsolates == 0 && overEmbeddings == 0 && depth < SDL_BIDI_DEPTH_MAX) {
                    isolate[depth++] = false;
                } else {
                    if (overIsolates == 0) ++overEmbeddings;
                    drop(t);
                }
                break;
            case FRIBIDI_TYPE_LRI:
            case FRIBIDI_TYPE_RLI:
            case FRIBIDI_TYPE_FSI:
                if (overIsolates == 0 && overEmbeddings == 0 && depth < SDL_BIDI_DEPTH_MAX) {
                    isolate[depth++] = true;
                    ++isolates;
                } else {
                    ++overIsolates;
                    drop(t);
                }
                break;
            case FRIBIDI_TYPE_PDI:
                if (overIsolates > 0) {
                    --overIsolates;
                    drop(t);
                } else if (isolates > 0) {
                    overEmbeddings = 0;
                    while (!isolate[depth - 1]) --depth;
                    --depth;
                    --isolates;
                }
                break;
            case FRIBIDI_TYPE_PDF:
                if (overIsolates > 0) {
                    drop(t);
                } else if (overEmbeddings > 0) {
                    --overEmbeddings;
                    drop(t);
                } else if (depth > 0 && !isolate[depth - 1]) {
                    --depth;
                }
                break;
            case FRIBIDI_TYPE_BS:
                depth = isolates = overIsolates = overEmbeddings = 0;
                break;
            default:
                break;
        }
    }
    return changed;
}

FriBidiLevel SDLBidiLevels(FriBidiCharType* pTypes, const FriBidiBracketType* pBrackets,
                           FriBidiStrIndex nCount, FriBidiParType* pDir, FriBidiLevel* pLevels) {
    SDLBidiBoundDepth(pTypes, nCount);
    return fribidi_get_par_embedding_levels_ex(pTypes, pBrackets, nCount, pDir, pLevels);
}
