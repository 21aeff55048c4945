// The one owner of a file descriptor: closed when it goes.
#pragma once

#include <unistd.h>

namespace wexel {

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fFd(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd()
    {
        if (fFd >= 0)
            close(fFd);
    }
    int Get() const { return fFd; }
    bool Valid() const { return fFd >= 0; }

private:
    int fFd;
};

}  // namespace wexel
