/* Times a run of the real program from a click to its last save. Watches DIR for files that
   take a name by a rename (a save puts its replacement in the file's place so), runs CMD (the
   click), and prints the seconds from just before CMD until COUNT such renames onto names that
   do not start with a dot have been seen. Gives up after 600 s.
   Usage: await_saves DIR COUNT CMD [ARG...] */
#define _GNU_SOURCE
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s DIR COUNT CMD [ARG...]\n", argv[0]);
        return 2;
    }
    const long want = atol(argv[2]);
    const int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, argv[1], IN_MOVED_TO) < 0) {
        perror(argv[1]);
        return 1;
    }
    const double start = Now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    long seen = 0;
    char buf[1 << 16] __attribute__((aligned(8)));
    while (seen < want) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 1000) == 0) {
            if (Now() - start > 600) {
                fprintf(stderr, "await_saves: %ld of %ld saves after 600 s\n", seen, want);
                return 1;
            }
            continue;
        }
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            perror("inotify");
            return 1;
        }
        for (char* at = buf; at < buf + n;) {
            const struct inotify_event* e = (const struct inotify_event*)at;
            if (e->len > 0 && e->name[0] != '.') ++seen;
            at += sizeof *e + e->len;
        }
    }
    const double took = Now() - start;
    waitpid(child, NULL, 0);
    printf("%.3f\n", took);
    return 0;
}
