/*
 * Wraps ICC profile handles from Little CMS in shared objects, and tags images that carry no
 * colour space. The makers get a handle from a file's bytes or a built-in recipe and pass it to
 * adopt(), which records two header codes; the destructor closes the handle. Qt's colour space and
 * the description are worked out from the handle at first request and then kept. Default profiles
 * take their paths from an installed provider, which is global and guarded by a lock.
 */
#include "KVProfile.h"

#include "KVLazyLibrary.h"

#include <QDebug>
#include <QFile>

#include <lcms2.h>

namespace {
// Little CMS is opened when a profile is first made: most of the engine's processes never make
// one, and linking it loaded it into every one of them.
struct CMSCalls {
    decltype(&cmsCloseProfile) closeProfile;
    decltype(&cmsCreateGrayProfile) createGrayProfile;
    decltype(&cmsCreate_sRGBProfile) createSRGBProfile;
    decltype(&cmsBuildGamma) buildGamma;
    decltype(&cmsD50_xyY) d50xyY;
    decltype(&cmsFreeToneCurve) freeToneCurve;
    decltype(&cmsGetColorSpace) getColorSpace;
    decltype(&cmsGetDeviceClass) getDeviceClass;
    decltype(&cmsGetProfileInfo) getProfileInfo;
    decltype(&cmsOpenProfileFromMem) openProfileFromMem;
    decltype(&cmsSaveProfileToMem) saveProfileToMem;
};

// Null when Little CMS does not load: then no profile is made, as when it refuses a file.
const CMSCalls *cmsCalls()
{
    // The types, the quoted names and the fields of CMSCalls stand in one order; a call added to
    // one list goes at the same place in the other two.
    return KVLazyLibrary::callsOnce<CMSCalls, decltype(&cmsCloseProfile), decltype(&cmsCreateGrayProfile),
                                    decltype(&cmsCreate_sRGBProfile), decltype(&cmsBuildGamma), decltype(&cmsD50_xyY),
                                    decltype(&cmsFreeToneCurve), decltype(&cmsGetColorSpace), decltype(&cmsGetDeviceClass),
                                    decltype(&cmsGetProfileInfo), decltype(&cmsOpenProfileFromMem),
                                    decltype(&cmsSaveProfileToMem)>(
        FOLIVO_LCMS2_SONAME, "cmsCloseProfile", "cmsCreateGrayProfile", "cmsCreate_sRGBProfile", "cmsBuildGamma", "cmsD50_xyY",
        "cmsFreeToneCurve", "cmsGetColorSpace", "cmsGetDeviceClass", "cmsGetProfileInfo", "cmsOpenProfileFromMem",
        "cmsSaveProfileToMem");
}

// Guards the function object inside provider(), which one thread may replace while another copies
// it.
std::mutex providerLock;
KVProfile::DefaultPathProvider &provider()
{
    static KVProfile::DefaultPathProvider installed;
    return installed;
}

QString defaultPath(const QString &key)
{
    KVProfile::DefaultPathProvider current;
    {
        // The provider is copied under the lock and called after its release, so a slow provider
        // holds up no other thread and one that installs a new provider does not deadlock.
        std::lock_guard<std::mutex> lock(providerLock);
        current = provider();
    }
    return current ? current(key) : QString();
}

// A profile's handle exists only once Little CMS has loaded.
QByteArray iccBytes(cmsHPROFILE profile)
{
    const CMSCalls &cms = *cmsCalls();
    cmsUInt32Number size = 0;
    // Asked without a buffer, Little CMS answers the size it needs; the second call fills a buffer
    // of that size.
    if (!cms.saveProfileToMem(profile, nullptr, &size) || size == 0)
        return {};
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (!cms.saveProfileToMem(profile, bytes.data(), &size))
        return {};
    bytes.resize(size);
    return bytes;
}
}

std::shared_ptr<KVProfile> KVProfile::adopt(Handle handle, const QString &path)
{
    if (!handle)
        return nullptr;
    // Dereferenced without a check: a non-null handle can only have come from the loaded library.
    const CMSCalls &cms = *cmsCalls();
    std::shared_ptr<KVProfile> profile(new KVProfile);
    profile->m_ref = handle;
    profile->m_path = path;
    profile->m_class = uint32_t(cms.getDeviceClass(handle));
    profile->m_space = uint32_t(cms.getColorSpace(handle));
    return profile;
}

std::shared_ptr<KVProfile> KVProfile::profileWithPath(const QString &path)
{
    // No path is not a failure: it gives an empty profile, while a path that does not open gives
    // nullptr.
    if (path.isEmpty())
        return std::shared_ptr<KVProfile>(new KVProfile);
    // Whole files are read by Qt, so that any path Qt can open opens, however long.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    const CMSCalls *cms = cmsCalls();
    if (bytes.isEmpty() || !cms)
        return nullptr;
    // Little CMS copies the block it reads from, so the bytes may go when this returns. A refused
    // file comes back as a null handle, which adopt() turns into nullptr.
    return adopt(cms->openProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size())), path);
}

std::shared_ptr<KVProfile> KVProfile::profileWithGenericRGB()
{
    const CMSCalls *cms = cmsCalls();
    return cms ? adopt(cms->createSRGBProfile(), QString()) : nullptr;
}

std::shared_ptr<KVProfile> KVProfile::profileWithGenericGray()
{
    const CMSCalls *cms = cmsCalls();
    cmsToneCurve *gamma = cms ? cms->buildGamma(nullptr, 2.2) : nullptr;
    if (!gamma)
        return nullptr;
    cmsHPROFILE handle = cms->createGrayProfile(cms->d50xyY(), gamma);
    // The profile keeps its own copy of the curve, so ours is freed whether or not the profile was
    // made.
    cms->freeToneCurve(gamma);
    return adopt(handle, QString());
}

std::shared_ptr<KVProfile> KVProfile::profileDefaultRGB()
{
    const QString path = defaultPath(QStringLiteral("DefaultRGBProfile"));
    qDebug().noquote() << QStringLiteral("path = %1").arg(path);
    return profileWithPath(path);
}

std::shared_ptr<KVProfile> KVProfile::profileDefaultGray()
{
    return profileWithPath(defaultPath(QStringLiteral("DefaultGrayProfile")));
}

std::shared_ptr<KVProfile> KVProfile::profileDefaultCMYK()
{
    return profileWithPath(defaultPath(QStringLiteral("DefaultCMYKProfile")));
}

void KVProfile::setDefaultPathProvider(DefaultPathProvider installed)
{
    std::lock_guard<std::mutex> lock(providerLock);
    provider() = std::move(installed);
}

KVProfile::~KVProfile()
{
    if (m_ref)
        cmsCalls()->closeProfile(m_ref);
}

QColorSpace KVProfile::colorspace() const
{
    // The once-flag lets threads sharing a const profile ask together: one converts, the others
    // wait. An empty profile leaves the colour space invalid.
    std::call_once(m_colorspaceOnce, [this] {
        if (m_ref)
            m_colorspace = QColorSpace::fromIccProfile(iccBytes(m_ref));
    });
    return m_colorspace;
}

QString KVProfile::description() const
{
    std::call_once(m_nameOnce, [this] {
        if (!m_ref)
            return;
        const CMSCalls &cms = *cmsCalls();
        // The size is in bytes and counts the closing null: with a four-byte wchar_t, "sRGB" takes
        // 20 bytes, so the string below gets 5 elements.
        const cmsUInt32Number size = cms.getProfileInfo(m_ref, cmsInfoDescription, "en", "US", nullptr, 0);
        if (size < sizeof(wchar_t))
            return;
        std::wstring text(size / sizeof(wchar_t), L'\0');
        cms.getProfileInfo(m_ref, cmsInfoDescription, "en", "US", text.data(), size);
        // Going through c_str() ends the text at the first null, which drops the terminator stored
        // inside the string.
        m_name = QString::fromStdWString(text.c_str());
    });
    return m_name;
}

QImage KVImageCreateCopyWithDefaultSpace(const QImage &image)
{
    if (image.isNull() || image.colorSpace().isValid())
        return image;
    std::shared_ptr<KVProfile> profile;
    // Colour models not listed, such as alpha alone, get no profile and the image comes back as it
    // was.
    switch (image.pixelFormat().colorModel()) {
    case QPixelFormat::RGB:
    case QPixelFormat::BGR:
    case QPixelFormat::Indexed: profile = KVProfile::profileDefaultRGB(); break;
    case QPixelFormat::Grayscale: profile = KVProfile::profileDefaultGray(); break;
    default: break;
    }
    if (!profile || !profile->colorspace().isValid())
        return image;
    QImage copy = image;
    // This sets the tag and converts no pixels; the copy detaches, so the caller's image stays
    // untagged.
    copy.setColorSpace(profile->colorspace());
    return copy.colorSpace().isValid() ? copy : image;
}
