// Image store: the bitmaps of the controls in groups, states and three
// resolution tiers, one store per tier in use.
#pragma once

#include <map>

#include "kivdef.h"
#include "zanlistt.h"
#include "zanmutex.h"
#include "zanobject.h"

struct SDL_Surface;

// One image group: a grid of image count x state count files named
// "<folder><path>_<image>_<state>_<tier>.<ext>".
struct tag_Kiv_IMAGEGROUP {
    uint8_t nGroup;       // system groups 0..3; user groups any id
    uint8_t nFileType;    // 0 .bmp, 1 .jpg, 2 .png; anything else is never loaded
    uint8_t bLoadDemand;  // 1: loaded per request, the caller frees the record
    uint8_t nImageCount;
    uint8_t nStateCount;
    uint8_t reserved[3];
    char szPath[64];  // stem below the folder, beginning with "/"
};

// One loaded image. bFree 1: the caller's, freed with KivFreeImage; 0: the
// store's.
struct tag_Kiv_IMAGE {
    int nWidth;
    int nHeight;
    uint32_t bFree;
    SDL_Surface* pSurface;
};

struct tag_KivIMAGE_INITPARAM {
    tag_Kiv_IMAGEGROUP* pGroupUser;  // copied
    uint32_t nGroupCountUser;
    const char* pFolder;  // without a trailing "/"; required
    uint32_t nColorKey;   // red in bits 0-7, green 8-15, blue 16-23
};

// The system groups the controls draw from.
enum : uint8_t {
    KIV_IMAGE_GROUP_BASE1 = 0,
    KIV_IMAGE_GROUP_BASE2 = 1,
    KIV_IMAGE_GROUP_BASE3 = 2,
    KIV_IMAGE_GROUP_BASE5 = 3,
    KIV_IMAGE_GROUP_SYSTEM_COUNT = 4,
};

// Threads: initialisation, store creation and invalidation run on the
// thread of KivInitialize/KivInvalidate and the screens' creation. Tables are
// not written after Create, so lookups may run on any thread. A table
// surface can be drawn by the render threads of several screens of one tier
// at once: drawing only reads an image's pixels, and the rare image SDL
// must convert to read (run-length encoded) is converted under LockSurfaces.
//
// Images an application gives a control (tag_Kiv_IMAGE records and their
// surfaces) stay the application's. Kiv reads them only while it draws the
// control, under the render lock, and keeps nothing tied to them between
// drawings. So an application may free an image, whatever the render
// thread is doing, as soon as no control holds it any more: once the
// Delete of the control (or of its page or another ancestor) has returned,
// or once the setter that gave the control another image (or null) has
// returned. Until then the record and its surface must stay as they are.
class KIV_EXPORT IKivImage : public CZanObject {
public:
    IKivImage() = default;
    IKivImage(const IKivImage&) = delete;
    IKivImage& operator=(const IKivImage&) = delete;
    ~IKivImage() override;

    // -7 when initialised, -4 without a record or folder. A file name that
    // would not fit MAX_FILE_NAME counts as a missing file.
    static int KivImageInitialize(const tag_KivIMAGE_INITPARAM* pParam);
    // The store of that screen size's tier (made on first use). -7 before
    // initialisation (out untouched).
    static int KivImageCreate(IKivImage*& pOut, int nWidth, int nHeight);
    static int KivImageInvalidate();
    // Loads one file with the colour key; the caller frees it. Null when
    // the file does not load.
    static tag_Kiv_IMAGE* KivLoadImage(const char* pPath, unsigned char nReserved = 0);
    static void KivFreeImage(tag_Kiv_IMAGE* pImage);
    static void KivGetColorKey(unsigned char& r, unsigned char& g, unsigned char& b);
    static CZanMutex& LockSurfaces() { return s_mutexSurface; }

    // Longest file name composed from folder, path and numbers.
    static constexpr unsigned MAX_FILE_NAME = 255;

    bool Check(int nWidth, int nHeight) const;
    int Create(int nWidth, int nHeight);
    unsigned GetResolution() const { return m_nResolution; }
    // Null when a number is out of range or the image is missing; records of
    // load-on-demand groups are new and freed by the caller.
    tag_Kiv_IMAGE* GetImageSystem(unsigned char nGroup, unsigned char nImage,
                                  unsigned char nState) const;
    tag_Kiv_IMAGE* GetImageUser(unsigned char nGroup, unsigned char nImage,
                                unsigned char nState) const;

protected:
    static int GetImageResolution(int nWidth, int nHeight);

private:
    tag_Kiv_IMAGE* LoadTable(const tag_Kiv_IMAGEGROUP* pGroup) const;
    tag_Kiv_IMAGE* LoadOne(const tag_Kiv_IMAGEGROUP* pGroup, unsigned char nImage,
                           unsigned char nState) const;
    tag_Kiv_IMAGE* Lookup(const tag_Kiv_IMAGEGROUP* pGroup, tag_Kiv_IMAGE* pTable,
                          unsigned char nImage, unsigned char nState) const;
    static void FreeTable(const tag_Kiv_IMAGEGROUP* pGroup, tag_Kiv_IMAGE* pTable);

    unsigned m_nResolution = 0;
    tag_Kiv_IMAGE** m_ppTableSystem = nullptr;
    tag_Kiv_IMAGE** m_ppTableUser = nullptr;

    static char* s_szImageFolder;
    static tag_Kiv_IMAGEGROUP* s_pImageGroupSystem;
    static unsigned s_nImageGroupCountSystem;
    static tag_Kiv_IMAGEGROUP* s_pImageGroupUser;
    static unsigned s_nImageGroupCountUser;
    static std::map<unsigned char, unsigned>* s_pMapImageGroup;
    static CZanListP<IKivImage>* s_pListImage;
    static unsigned char s_nColorKeyR, s_nColorKeyG, s_nColorKeyB;
    static CZanMutex s_mutexSurface;
};
