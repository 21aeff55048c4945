// GDK's Wayland display loads the whole cursor theme as it opens: every file
// of the theme and of the themes it inherits (about 250 file reads for
// Adwaita, 20 ms, a quarter of the time to the first frame), for an alert
// that shows two or three cursors, if the pointer comes over it at all. The module
// defines libwayland-cursor's calls itself, and since it is the object that
// was opened, GDK's calls bind to these: a theme that loads each cursor as
// GDK first asks for it, from the file the library would have taken (see
// cursor_files.h), at the same size. A name the files do not answer, and a
// theme with no cursors at all, get the library's own whole theme, loaded
// then, as before. Themes, cursors and images from the library itself are
// handed back to it.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cursor_files.h"
#include "unique_fd.h"

namespace wexel::gtk {
namespace {

const char* const kDefaultTheme = "default";
const char* const kPoolName = "wexel-cursor";
constexpr uint32_t kBytesPerPixel = 4;

// libwayland-cursor's own calls, the next definitions after the module's.
struct CursorLibrary {
    decltype(&::wl_cursor_theme_load) load = nullptr;
    decltype(&::wl_cursor_theme_destroy) destroy = nullptr;
    decltype(&::wl_cursor_theme_get_cursor) getCursor = nullptr;
    decltype(&::wl_cursor_image_get_buffer) getBuffer = nullptr;
    decltype(&::wl_cursor_frame_and_duration) frameAndDuration = nullptr;
};

template <typename Call>
void findNext(Call& call, const char* name)
{
    call = reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

const CursorLibrary& library()
{
    static const CursorLibrary found = [] {
        CursorLibrary next;
        findNext(next.load, "wl_cursor_theme_load");
        findNext(next.destroy, "wl_cursor_theme_destroy");
        findNext(next.getCursor, "wl_cursor_theme_get_cursor");
        findNext(next.getBuffer, "wl_cursor_image_get_buffer");
        findNext(next.frameAndDuration, "wl_cursor_frame_and_duration");
        return next;
    }();
    return found;
}

struct BufferDestroy {
    void operator()(wl_buffer* buffer) const { wl_buffer_destroy(buffer); }
};
struct PoolDestroy {
    void operator()(wl_shm_pool* pool) const { wl_shm_pool_destroy(pool); }
};

// One image of a cursor and its place in the cursor's pool. The library's
// struct comes first, so that GDK's pointer to it is a pointer to this.
struct Image {
    wl_cursor_image image{};
    // The cursor's, which outlives its images' buffers.
    wl_shm_pool* pool = nullptr;
    int32_t offset = 0;
    std::unique_ptr<wl_buffer, BufferDestroy> buffer;
};

// A cursor and its images, in a shared memory pool of its own.
struct Cursor {
    wl_cursor cursor{};
    std::string name;
    std::vector<std::unique_ptr<Image>> images;
    std::vector<wl_cursor_image*> imageList;
    std::unique_ptr<wl_shm_pool, PoolDestroy> pool;
    uint32_t totalDelay = 0;
};

struct LibraryThemeDestroy {
    void operator()(wl_cursor_theme* theme) const { library().destroy(theme); }
};

struct Theme {
    std::string name;
    int size = 0;
    wl_shm* shm = nullptr;
    // Read once, as the library reads them once for the whole theme.
    std::vector<std::string> folders;
    // A name that no file answered maps to none.
    std::map<std::string, std::unique_ptr<Cursor>> cursors;
    std::unique_ptr<wl_cursor_theme, LibraryThemeDestroy> whole;
    bool wholeTried = false;
};

// What the module made, to tell it from what the library made.
std::set<const void*>& ours()
{
    static std::set<const void*> made;
    return made;
}

bool isOurs(const void* thing)
{
    return ours().count(thing) != 0;
}

class Mapping {
public:
    Mapping(int fd, size_t bytes)
        : fBytes(bytes), fData(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0))
    {
    }
    ~Mapping()
    {
        if (fData != MAP_FAILED)
            munmap(fData, fBytes);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    unsigned char* Data() const { return fData == MAP_FAILED ? nullptr : static_cast<unsigned char*>(fData); }

private:
    size_t fBytes;
    void* fData;
};

// The frames in a pool of the compositor's memory; none when the memory cannot be had.
std::unique_ptr<Cursor> makeCursor(wl_shm* shm, const std::string& name, const std::vector<CursorFrame>& frames)
{
    auto made = std::make_unique<Cursor>();
    size_t bytes = 0;
    for (const CursorFrame& frame : frames) {
        auto image = std::make_unique<Image>();
        image->image = {frame.width, frame.height, frame.hotspotX, frame.hotspotY, frame.delay};
        image->offset = static_cast<int32_t>(bytes);
        bytes += frame.pixels.size() * kBytesPerPixel;
        made->totalDelay += frame.delay;
        made->images.push_back(std::move(image));
    }
    if (bytes > INT32_MAX)
        return nullptr;
    const UniqueFd fd(memfd_create(kPoolName, MFD_CLOEXEC));
    if (!fd.Valid() || ftruncate(fd.Get(), static_cast<off_t>(bytes)) != 0)
        return nullptr;
    {
        const Mapping memory(fd.Get(), bytes);
        if (!memory.Data())
            return nullptr;
        for (size_t i = 0; i < frames.size(); i++)
            memcpy(memory.Data() + made->images[i]->offset, frames[i].pixels.data(),
                   frames[i].pixels.size() * kBytesPerPixel);
    }
    made->pool.reset(wl_shm_create_pool(shm, fd.Get(), static_cast<int32_t>(bytes)));
    if (!made->pool)
        return nullptr;
    made->name = name;
    for (const auto& image : made->images) {
        image->pool = made->pool.get();
        made->imageList.push_back(&image->image);
    }
    made->cursor.image_count = static_cast<unsigned>(made->imageList.size());
    made->cursor.images = made->imageList.data();
    made->cursor.name = made->name.data();
    return made;
}

Cursor* loadCursor(Theme& theme, const std::string& name)
{
    for (const std::string& file : CursorFiles(theme.folders, theme.name, name)) {
        const std::vector<CursorFrame> frames = ReadCursorFrames(file, theme.size);
        if (frames.empty())
            continue;
        std::unique_ptr<Cursor> cursor = makeCursor(theme.shm, name, frames);
        if (!cursor)
            break;
        for (const auto& image : cursor->images)
            ours().insert(&image->image);
        ours().insert(&cursor->cursor);
        return (theme.cursors[name] = std::move(cursor)).get();
    }
    theme.cursors[name] = nullptr;
    return nullptr;
}

wl_cursor* fromWholeTheme(Theme& theme, const char* name)
{
    const CursorLibrary& next = library();
    if (!next.load || !next.getCursor || !next.destroy)
        return nullptr;
    if (!theme.wholeTried) {
        theme.wholeTried = true;
        theme.whole.reset(next.load(theme.name.c_str(), theme.size, theme.shm));
    }
    return theme.whole ? next.getCursor(theme.whole.get(), name) : nullptr;
}

void forget(Theme* theme)
{
    for (const auto& [name, cursor] : theme->cursors) {
        if (!cursor)
            continue;
        ours().erase(&cursor->cursor);
        for (const auto& image : cursor->images)
            ours().erase(&image->image);
    }
    ours().erase(theme);
    delete theme;
}

}  // namespace
}  // namespace wexel::gtk

using wexel::gtk::Cursor;
using wexel::gtk::Image;
using wexel::gtk::Theme;

// Seen by the libraries the module brought in, in the place of libwayland-cursor's (see above).
extern "C" __attribute__((visibility("default"))) wl_cursor_theme* wl_cursor_theme_load(const char* name, int size,
                                                                                        wl_shm* shm)
{
    if (!shm)
        return nullptr;
    // Nothing may be thrown back into GDK: short of memory, there is no theme, as from the library.
    try {
        auto theme = std::make_unique<Theme>();
        theme->name = name ? name : wexel::gtk::kDefaultTheme;
        theme->size = size;
        theme->shm = shm;
        theme->folders = wexel::gtk::CursorThemeFolders();
        wexel::gtk::ours().insert(theme.get());
        return reinterpret_cast<wl_cursor_theme*>(theme.release());
    } catch (const std::exception&) {
        return nullptr;
    }
}

extern "C" __attribute__((visibility("default"))) void wl_cursor_theme_destroy(wl_cursor_theme* theme)
{
    if (wexel::gtk::isOurs(theme))
        wexel::gtk::forget(reinterpret_cast<Theme*>(theme));
    else if (theme && wexel::gtk::library().destroy)
        wexel::gtk::library().destroy(theme);
}

extern "C" __attribute__((visibility("default"))) wl_cursor* wl_cursor_theme_get_cursor(wl_cursor_theme* theme,
                                                                                        const char* name)
{
    if (!wexel::gtk::isOurs(theme)) {
        const auto getCursor = wexel::gtk::library().getCursor;
        return getCursor && theme ? getCursor(theme, name) : nullptr;
    }
    if (!name)
        return nullptr;
    Theme& ours = *reinterpret_cast<Theme*>(theme);
    try {
        const auto known = ours.cursors.find(name);
        Cursor* cursor = known != ours.cursors.end() ? known->second.get() : wexel::gtk::loadCursor(ours, name);
        return cursor ? &cursor->cursor : wexel::gtk::fromWholeTheme(ours, name);
    } catch (const std::exception&) {
        return nullptr;
    }
}

extern "C" __attribute__((visibility("default"))) wl_buffer* wl_cursor_image_get_buffer(wl_cursor_image* image)
{
    if (!wexel::gtk::isOurs(image)) {
        const auto getBuffer = wexel::gtk::library().getBuffer;
        return getBuffer && image ? getBuffer(image) : nullptr;
    }
    Image& ours = *reinterpret_cast<Image*>(image);
    if (!ours.buffer) {
        const auto stride = static_cast<int32_t>(image->width * wexel::gtk::kBytesPerPixel);
        ours.buffer.reset(wl_shm_pool_create_buffer(ours.pool, ours.offset, static_cast<int32_t>(image->width),
                                                    static_cast<int32_t>(image->height), stride,
                                                    WL_SHM_FORMAT_ARGB8888));
    }
    return ours.buffer.get();
}

extern "C" __attribute__((visibility("default"))) int wl_cursor_frame_and_duration(wl_cursor* cursor, uint32_t time,
                                                                                   uint32_t* duration)
{
    if (!wexel::gtk::isOurs(cursor)) {
        const auto frameAndDuration = wexel::gtk::library().frameAndDuration;
        return frameAndDuration && cursor ? frameAndDuration(cursor, time, duration) : 0;
    }
    const Cursor& ours = *reinterpret_cast<const Cursor*>(cursor);
    // A still cursor, or one whose frames all take no time, shows its first image for good.
    if (ours.images.size() == 1 || ours.totalDelay == 0) {
        if (duration)
            *duration = 0;
        return 0;
    }
    uint32_t into = time % ours.totalDelay;
    size_t frame = 0;
    while (into >= ours.images[frame]->image.delay) {
        into -= ours.images[frame]->image.delay;
        frame++;
    }
    if (duration)
        *duration = ours.images[frame]->image.delay - into;
    return static_cast<int>(frame);
}

extern "C" __attribute__((visibility("default"))) int wl_cursor_frame(wl_cursor* cursor, uint32_t time)
{
    return wl_cursor_frame_and_duration(cursor, time, nullptr);
}
