// Image store: groups of bitmaps per resolution tier with fallback.
#include "kivimage.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kivparam.h"
#include "zanstring.h"

namespace {

// Built-in system groups, copied into s_pImageGroupSystem by KivImageInitialize. Each path is a
// prefix to which LoadOne appends the image, state and tier numbers and an extension.
const tag_Kiv_IMAGEGROUP s_groupsSystem[KIV_IMAGE_GROUP_SYSTEM_COUNT] = {
    {0, 0, 0, 6, 1, {0, 0, 0}, "/control/base1/base"},
    {1, 0, 0, 10, 2, {0, 0, 0}, "/control/base2/base"},
    {2, 0, 0, 11, 3, {0, 0, 0}, "/control/base3/base"},
    {3, 0, 0, 1, 5, {0, 0, 0}, "/control/base5/base"},
};

// Indexed by a group's nFileType. LoadTable and LoadOne return null for a type above 2, so the
// index stays within these three entries.
const char* const s_szExtension[3] = {"bmp", "jpg", "png"};

}  // namespace

// Cloned by KivImageInitialize and freed with std::free by KivImageInvalidate. LoadOne puts it
// directly in front of a group path, with no separator added.
char* IKivImage::s_szImageFolder = nullptr;
tag_Kiv_IMAGEGROUP* IKivImage::s_pImageGroupSystem = nullptr;
unsigned IKivImage::s_nImageGroupCountSystem = 0;
tag_Kiv_IMAGEGROUP* IKivImage::s_pImageGroupUser = nullptr;
unsigned IKivImage::s_nImageGroupCountUser = 0;
// Maps a user group id to its index in s_pImageGroupUser. It exists only when user groups were
// given, so GetImageUser returns null without it.
std::map<unsigned char, unsigned>* IKivImage::s_pMapImageGroup = nullptr;
// One store per resolution tier, created on demand by KivImageCreate. A non-null list also marks
// the module as initialized.
CZanListP<IKivImage>* IKivImage::s_pListImage = nullptr;
// These are the colour-key defaults until KivImageInitialize unpacks nColorKey into them.
unsigned char IKivImage::s_nColorKeyR = 255;
unsigned char IKivImage::s_nColorKeyG = 0;
unsigned char IKivImage::s_nColorKeyB = 255;
CZanMutex IKivImage::s_mutexSurface;

// A second call before KivImageInvalidate returns ZAN_ERR_STATE. The folder and both group tables
// are copied, so the caller's parameter block need not outlive this call.
int IKivImage::KivImageInitialize(const tag_KivIMAGE_INITPARAM* pParam) {
    if (s_pListImage) return ZAN_ERR_STATE;
    if (!pParam || !pParam->pFolder) return ZAN_ERR_ARG;
    // The list owns and deletes its stores, so KivImageInvalidate frees them all by deleting the
    // list.
    s_pListImage = new CZanListP<IKivImage>(ZAN_OWN_DELETE, 16);
    s_szImageFolder = CZanString::Clone(pParam->pFolder);
    s_nImageGroupCountSystem = KIV_IMAGE_GROUP_SYSTEM_COUNT;
    s_pImageGroupSystem = new tag_Kiv_IMAGEGROUP[s_nImageGroupCountSystem];
    std::memcpy(s_pImageGroupSystem, s_groupsSystem, sizeof s_groupsSystem);
    // With no count or no table, the user pointers and the map stay null, and every user lookup
    // then returns null.
    if (pParam->nGroupCountUser > 0 && pParam->pGroupUser) {
        s_nImageGroupCountUser = pParam->nGroupCountUser;
        s_pImageGroupUser = new tag_Kiv_IMAGEGROUP[s_nImageGroupCountUser];
        std::memcpy(s_pImageGroupUser, pParam->pGroupUser,
                    sizeof(tag_Kiv_IMAGEGROUP) * s_nImageGroupCountUser);
        s_pMapImageGroup = new std::map<unsigned char, unsigned>();
        for (unsigned i = 0; i < s_nImageGroupCountUser; ++i) {
            // The path is a fixed field: never trust its terminator.
            s_pImageGroupUser[i].szPath[sizeof s_pImageGroupUser[i].szPath - 1] = 0;
            s_pMapImageGroup->emplace(s_pImageGroupUser[i].nGroup, i);  // first id wins
        }
    }
    // The low byte is red, the next is green and the third is blue. For example, 0x00FF00FF gives
    // R=255, G=0 and B=255.
    s_nColorKeyR = static_cast<unsigned char>(pParam->nColorKey & 0xFF);
    s_nColorKeyG = static_cast<unsigned char>(pParam->nColorKey >> 8 & 0xFF);
    s_nColorKeyB = static_cast<unsigned char>(pParam->nColorKey >> 16 & 0xFF);
    return ZAN_OK;
}

// A store is shared by every size that maps to the same tier, so two heights in one tier get the
// same object. The list keeps ownership; pOut is not an extra reference.
int IKivImage::KivImageCreate(IKivImage*& pOut, int nWidth, int nHeight) {
    if (!s_pListImage) return ZAN_ERR_STATE;
    for (auto pos = s_pListImage->GetHead(); pos; pos = s_pListImage->GetNext(pos)) {
        IKivImage* p = nullptr;
        s_pListImage->GetAt(pos, p);
        if (p && p->Check(nWidth, nHeight)) {
            pOut = p;
            return ZAN_OK;
        }
    }
    // Create loads every non-demand table now, so the first request for a new tier pays for all
    // file reads.
    IKivImage* p = new IKivImage();
    p->Create(nWidth, nHeight);
    s_pListImage->AddTail(p);
    pOut = p;
    return ZAN_OK;
}

// The map is deleted even when the list is absent, so a second call still returns ZAN_OK.
int IKivImage::KivImageInvalidate() {
    delete s_pMapImageGroup;
    s_pMapImageGroup = nullptr;
    // The stores go before the group arrays and counts. ~IKivImage reads those arrays and counts
    // to size and free each table, so clearing them first would leak its surfaces.
    if (!s_pListImage) return ZAN_OK;
    delete s_pListImage;  // deletes every store, which frees its tables
    s_pListImage = nullptr;
    std::free(s_szImageFolder);
    s_szImageFolder = nullptr;
    delete[] s_pImageGroupSystem;
    s_pImageGroupSystem = nullptr;
    delete[] s_pImageGroupUser;
    s_pImageGroupUser = nullptr;
    s_nImageGroupCountSystem = s_nImageGroupCountUser = 0;
    return ZAN_OK;
}

// The second parameter is ignored. The result has bFree 1, so KivFreeImage releases both the
// surface and the wrapper.
tag_Kiv_IMAGE* IKivImage::KivLoadImage(const char* pPath, unsigned char) {
    if (!pPath) return nullptr;
    SDL_Surface* s = IMG_Load(pPath);
    if (!s) return nullptr;
    // SDL treats pixels equal to the mapped key colour as transparent when blitting.
    SDL_SetColorKey(s, SDL_TRUE, SDL_MapRGB(s->format, s_nColorKeyR, s_nColorKeyG, s_nColorKeyB));
    return new tag_Kiv_IMAGE{s->w, s->h, 1, s};
}

// Only images marked bFree 1 are freed. Table entries carry 0, so passing one here is a no-op;
// demand-loaded images from LoadOne carry 1.
void IKivImage::KivFreeImage(tag_Kiv_IMAGE* pImage) {
    if (!pImage || pImage->bFree != 1) return;
    SDL_FreeSurface(pImage->pSurface);
    delete pImage;
}

void IKivImage::KivGetColorKey(unsigned char& r, unsigned char& g, unsigned char& b) {
    r = s_nColorKeyR;
    g = s_nColorKeyG;
    b = s_nColorKeyB;
}

// The width is ignored; the tier depends on the height alone.
int IKivImage::GetImageResolution(int, int nHeight) {
    return IKivParam::KivParamTier(nHeight);
}

// Each table is freed against its group, using the static counts. Those counts must still match
// the ones Create used, which KivImageInvalidate ensures by deleting the stores first.
IKivImage::~IKivImage() {
    for (unsigned i = 0; m_ppTableSystem && i < s_nImageGroupCountSystem; ++i)
        FreeTable(&s_pImageGroupSystem[i], m_ppTableSystem[i]);
    for (unsigned i = 0; m_ppTableUser && i < s_nImageGroupCountUser; ++i)
        FreeTable(&s_pImageGroupUser[i], m_ppTableUser[i]);
    delete[] m_ppTableSystem;
    delete[] m_ppTableUser;
}

void IKivImage::FreeTable(const tag_Kiv_IMAGEGROUP* pGroup, tag_Kiv_IMAGE* pTable) {
    if (!pTable) return;
    // This is the same image-by-state size that LoadTable allocates.
    unsigned n = static_cast<unsigned>(pGroup->nImageCount) * pGroup->nStateCount;
    // A shared state-0 surface carries one reference per entry.
    for (unsigned i = 0; i < n; ++i)
        if (pTable[i].pSurface) SDL_FreeSurface(pTable[i].pSurface);
    delete[] pTable;
}

// Stores are matched by tier only, not by exact size.
bool IKivImage::Check(int nWidth, int nHeight) const {
    return static_cast<unsigned>(GetImageResolution(nWidth, nHeight)) == m_nResolution;
}

int IKivImage::Create(int nWidth, int nHeight) {
    // This tier is where LoadOne starts searching before it falls back to lower tiers.
    m_nResolution = static_cast<unsigned>(GetImageResolution(nWidth, nHeight));
    if (s_nImageGroupCountSystem) {
        m_ppTableSystem = new tag_Kiv_IMAGE*[s_nImageGroupCountSystem];
        for (unsigned i = 0; i < s_nImageGroupCountSystem; ++i)
            m_ppTableSystem[i] = LoadTable(&s_pImageGroupSystem[i]);
    }
    if (s_nImageGroupCountUser) {
        m_ppTableUser = new tag_Kiv_IMAGE*[s_nImageGroupCountUser];
        for (unsigned i = 0; i < s_nImageGroupCountUser; ++i)
            m_ppTableUser[i] = LoadTable(&s_pImageGroupUser[i]);
    }
    return ZAN_OK;
}

tag_Kiv_IMAGE* IKivImage::LoadTable(const tag_Kiv_IMAGEGROUP* pGroup) const {
    // Demand-loaded groups get no table; Lookup loads those images afresh on every call. Empty
    // groups and groups with an unknown file type also get no table.
    if (!pGroup->nImageCount || !pGroup->nStateCount || pGroup->nFileType > 2 ||
        pGroup->bLoadDemand == 1)
        return nullptr;
    unsigned states = pGroup->nStateCount;
    // The table is value-initialized, so an entry that fails to load keeps a null surface, which
    // Lookup reports as null.
    auto* table = new tag_Kiv_IMAGE[pGroup->nImageCount * states]();
    for (unsigned i = 0; i < pGroup->nImageCount; ++i)
        for (unsigned s = 0; s < states; ++s) {
            tag_Kiv_IMAGE& e = table[i * states + s];
            tag_Kiv_IMAGE* one =
                LoadOne(pGroup, static_cast<unsigned char>(i), static_cast<unsigned char>(s));
            if (one) {
                // The entry takes the surface, and bFree 0 marks it as owned by the table. Only
                // LoadOne's wrapper is deleted.
                e = *one;
                e.bFree = 0;
                delete one;
            } else if (s > 0) {
                // A missing state shows the image's state-0 bitmap.
                e = table[i * states];
                // Each copied entry adds a reference, so FreeTable's frees balance. For example,
                // if state 0 loads and states 1 and 2 are missing, the refcount reaches 3 and is
                // freed three times. A missing state 0 leaves all states of that image null.
                if (e.pSurface) ++e.pSurface->refcount;
            }
        }
    return table;
}

// The search tries tier m_nResolution down to 0 and keeps the first file that loads. For example,
// folder F, path P, image 3, state 1, tier 2 and type 2 try "FP_3_1_2.png", then "FP_3_1_1.png",
// then "FP_3_1_0.png".
tag_Kiv_IMAGE* IKivImage::LoadOne(const tag_Kiv_IMAGEGROUP* pGroup, unsigned char nImage,
                                  unsigned char nState) const {
    if (pGroup->nFileType > 2 || !s_szImageFolder) return nullptr;
    char name[MAX_FILE_NAME + 1];
    SDL_Surface* s = nullptr;
    for (int t = static_cast<int>(m_nResolution); t >= 0 && !s; --t) {
        // %.* limits the path to its fixed field, so an unterminated user path is never read past
        // its end.
        int n = std::snprintf(name, sizeof name, "%s%.*s_%d_%d_%d.%s", s_szImageFolder,
                              static_cast<int>(sizeof pGroup->szPath), pGroup->szPath, nImage,
                              nState, t, s_szExtension[pGroup->nFileType]);
        // A failed or truncated name ends the whole search instead of trying a lower tier.
        if (n < 0 || static_cast<unsigned>(n) > MAX_FILE_NAME) return nullptr;
        s = IMG_Load(name);
    }
    if (!s) return nullptr;
    SDL_SetColorKey(s, SDL_TRUE, SDL_MapRGB(s->format, s_nColorKeyR, s_nColorKeyG, s_nColorKeyB));
    // bFree is set from bLoadDemand. LoadTable resets it to 0 for table entries, so only
    // demand-loaded results come back freeable.
    return new tag_Kiv_IMAGE{s->w, s->h, pGroup->bLoadDemand, s};
}

tag_Kiv_IMAGE* IKivImage::Lookup(const tag_Kiv_IMAGEGROUP* pGroup, tag_Kiv_IMAGE* pTable,
                                 unsigned char nImage, unsigned char nState) const {
    // Out-of-range numbers are rejected before they are used in the index arithmetic.
    if (nImage >= pGroup->nImageCount || nState >= pGroup->nStateCount) return nullptr;
    // Each call allocates a new image, which the caller releases with KivFreeImage.
    if (pGroup->bLoadDemand == 1) return LoadOne(pGroup, nImage, nState);
    if (!pTable) return nullptr;
    // The table is row-major by image. With 3 states, image 2 in state 1 is entry 2*3+1 = 7.
    tag_Kiv_IMAGE* e = &pTable[nImage * pGroup->nStateCount + nState];
    return e->pSurface ? e : nullptr;
}

tag_Kiv_IMAGE* IKivImage::GetImageSystem(unsigned char nGroup, unsigned char nImage,
                                         unsigned char nState) const {
    // System groups are addressed by position.
    if (nGroup >= s_nImageGroupCountSystem || !m_ppTableSystem) return nullptr;
    return Lookup(&s_pImageGroupSystem[nGroup], m_ppTableSystem[nGroup], nImage, nState);
}

tag_Kiv_IMAGE* IKivImage::GetImageUser(unsigned char nGroup, unsigned char nImage,
                                       unsigned char nState) const {
    // User groups are addressed by their id through the map, so ids need not be contiguous.
    if (!s_pMapImageGroup || !m_ppTableUser) return nullptr;
    auto it = s_pMapImageGroup->find(nGroup);
    if (it == s_pMapImageGroup->end()) return nullptr;
    return Lookup(&s_pImageGroupUser[it->second], m_ppTableUser[it->second], nImage, nState);
}
