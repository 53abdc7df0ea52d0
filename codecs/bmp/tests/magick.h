// Test helpers: run ImageMagick (as an independent decoder) and compare its
// pixels with ours. Shared by the BMP, PCX and Targa tests.
#pragma once

#include "imageio/bitmap.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vt::test {

// Runs |argv| (no shell) and returns its standard output; |ok| tells whether
// it exited with status 0.
inline std::string RunCapture(const std::vector<std::string>& argv, bool& ok)
{
    ok = false;
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

inline bool HaveMagick()
{
    bool ok = false;
    RunCapture({"convert", "-version"}, ok);
    return ok;
}

// The pixels of |file| as ImageMagick decodes them: R, G, B bytes from the top.
inline std::string MagickRgb(const std::string& file, int& width, int& height)
{
    bool ok = false;
    const std::string size = RunCapture({"identify", "-format", "%w %h", file + "[0]"}, ok);
    if (!ok || std::sscanf(size.c_str(), "%d %d", &width, &height) != 2)
        return {};
    std::string rgb = RunCapture({"convert", file + "[0]", "-depth", "8", "rgb:-"}, ok);
    return ok ? rgb : std::string();
}

// Largest channel difference between our bitmap and an R, G, B dump,
// leaving out the pixels a mask (when given) makes fully transparent.
inline int MaxDifference(const TImageBitmap& bmp, const std::string& rgb, const TImageMask* mask = nullptr)
{
    if (rgb.size() != size_t(bmp.Width()) * size_t(bmp.Height()) * 3)
        return 256;
    int worst = 0;
    size_t i = 0;
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x, i += 3) {
            if (mask && !mask->Empty() && mask->ScanLine(y)[x] == 0)
                continue;
            const TRGB c = bmp.PixelRGB(x, y);
            worst = std::max({worst, std::abs(c.r - uint8_t(rgb[i])), std::abs(c.g - uint8_t(rgb[i + 1])),
                              std::abs(c.b - uint8_t(rgb[i + 2]))});
        }
    return worst;
}

} // namespace vt::test
