// Loaded with LD_PRELOAD to make every IPv4 bind fail with EADDRINUSE, so a test can see how the
// program behaves when its listener cannot be bound. Other address families bind as usual.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <sys/socket.h>

int bind(int fd, const struct sockaddr* address, socklen_t length) {
  if (address && address->sa_family == AF_INET) {
    errno = EADDRINUSE;
    return -1;
  }
  int (*real_bind)(int, const struct sockaddr*, socklen_t) =
      (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "bind");
  return real_bind(fd, address, length);
}
