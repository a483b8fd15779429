// The floor of a door's crash-safe saves: count saves of a small file in a directory, each
// made as a careful program makes one: a temporary created beside the file, written and
// synced, renamed over the file, and the directory synced.
//
//   save_floor <directory> <count> [<figure file>]
//
// With a figure file it writes there the processor time the saves took (nanoseconds, read
// from the process's CPU clock before the first and after the last), so that the figure
// holds the saves alone, not the program's start and end.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        fputs("usage: save_floor <directory> <count> [<figure file>]\n", stderr);
        return 2;
    }
    const char* dir = argv[1];
    const int count = atoi(argv[2]);
    char file[4096], temp[4096];
    snprintf(file, sizeof file, "%s/floor.dat", dir);
    static const char bytes[] = "1\r\n0\r\n1\r\n\"Floor\",\"12-21-2026\",1\r\n";
    struct timespec start, end;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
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
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    if (argc == 4) {
        FILE* figure = fopen(argv[3], "w");
        if (figure == NULL) {
            perror("save_floor");
            return 1;
        }
        fprintf(
            figure, "%lld\n",
            (long long)(end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec));
        fclose(figure);
    }
    return 0;
}
