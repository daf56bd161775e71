// The bidirectional algorithm's levels through FriBidi (library-internal),
// with the explicit direction controls kept within a nesting depth first:
// the system's FriBidi reads memory it has freed on texts nested about a
// hundred levels deep, and such a text can come from a peer (a device or a
// channel name). No real text nests this deep; every text within the depth
// gets exactly FriBidi's levels.
#pragma once

#include <fribidi.h>

// Explicit embeddings, overrides and isolates open at once at most.
constexpr unsigned SDL_BIDI_DEPTH_MAX = 60;

// Turns the explicit controls that would open an entry past
// SDL_BIDI_DEPTH_MAX, and the closers that match them, into BN (as if they
// were not there), keeping the entries of the algorithm's stack (rules
// X1-X8, a paragraph separator ending them all). Returns how many changed.
unsigned SDLBidiBoundDepth(FriBidiCharType* pTypes, FriBidiStrIndex nCount);

// fribidi_get_par_embedding_levels_ex on the bounded types (changed in
// place); the same arguments and result.
FriBidiLevel SDLBidiLevels(FriBidiCharType* pTypes, const FriBidiBracketType* pBrackets,
                           FriBidiStrIndex nCount, FriBidiParType* pDir, FriBidiLevel* pLevels);
