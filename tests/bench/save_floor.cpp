// The floor of a door's crash-safe saves: count saves of a small file in a directory, each
// made as a careful program makes one: a temporary created beside the file, written and
// synced, renamed over the file, and the directory synced.
//
//   save_floor <directory> <count>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fputs("usage: save_floor <directory> <count>\n", stderr);
        return 2;
    }
    const char* dir = argv[1];
    const int count = atoi(argv[2]);
    char file[4096], temp[4096];
    snprintf(file, sizeof file, "%s/floor.dat", dir);
    static const char bytes[] = "1\r\n0\r\n1\r\n\"Floor\",\"12-21-2026\",1\r\n";
    for (int i = 0; i < count; ++i) {
        snprintf(temp, sizeof temp, "%s/.floor.dat.XXXXXX", dir);
        const int fd = mkstemp(temp);
        if (fd < 0 || write(fd, bytes, strlen(bytes)) < 0 || fsync(fd) != 0 || close(fd) != 0 ||
            rename(temp, file) != 0) {
            perror("save_floor");
            return 1;
        }
        const int d = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d < 0 || fsync(d) != 0) {
            perror("save_floor");
            return 1;
        }
        close(d);
    }
    return 0;
}
