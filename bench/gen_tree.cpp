// Makes the scan benchmark's tree: `files` sparse files (sizes from 0 bytes to about 4 GiB)
// with names of about 20 characters, spread over folders of varied depth (a random recursive
// tree, so most folders are a few levels down and some a dozen or more). Deterministic: the
// same arguments give the same tree.
//
//   gen_tree DIR [FILES]
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class CRandom {
public:
    explicit CRandom(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t Next()
    {
        // splitmix64
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::uint64_t Below(std::uint64_t n) { return Next() % n; }

private:
    std::uint64_t m_state;
};

std::string MakeName(CRandom& random, int minLength, int maxLength, const char* extension)
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
    const int length = minLength + static_cast<int>(random.Below(static_cast<std::uint64_t>(maxLength - minLength + 1)));
    std::string name;
    for (int i = 0; i < length; ++i)
        name += kChars[random.Below(sizeof kChars - 1)];
    return name + extension;
}

int Fail(const char* what, const std::string& path)
{
    std::fprintf(stderr, "gen_tree: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: gen_tree DIR [FILES]\n");
        return 2;
    }
    const std::string root = argv[1];
    const long files = argc > 2 ? std::atol(argv[2]) : 200000;
    const long folders = files / 40 > 0 ? files / 40 : 1;
    CRandom random(20240601);

    if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST)
        return Fail("cannot make", root);
    // Folder i > 0 hangs under a folder chosen among the ones before it.
    std::vector<std::string> paths{root};
    paths.reserve(static_cast<std::size_t>(folders));
    for (long i = 1; i < folders; ++i) {
        const std::string& parent = paths[random.Below(paths.size())];
        std::string path = parent + '/' + MakeName(random, 12, 20, "");
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            return Fail("cannot make", path);
        paths.push_back(std::move(path));
    }
    static const char* const kExtensions[] = {".txt", ".jpg", ".mp3", ".dat", ".html", ".c", ""};
    for (long i = 0; i < files; ++i) {
        const std::string path = paths[random.Below(paths.size())] + '/' +
                                 MakeName(random, 14, 20, kExtensions[random.Below(7)]);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return Fail("cannot make", path);
        // Sizes spread over every order of magnitude up to 2^32.
        const std::uint64_t size = random.Below(std::uint64_t(1) << random.Below(33));
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0)
            return Fail("cannot size", path);
        ::close(fd);
    }
    std::printf("gen_tree: %ld files in %ld folders under %s\n", files, folders, root.c_str());
    return 0;
}
