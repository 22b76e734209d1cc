/* The two file steps a signing repeats, timed alone on one file: a lock and
 * unlock pair of the header's bytes 0 to 31 (open file description locks,
 * as the store takes them), and a 581-byte record written and flushed to
 * disk. bench/run builds it with gcc -O2 and runs it on a file on the
 * volume and on one on the local disk, to say what each step costs there.
 *
 *     lock_probe FILE REPETITIONS
 *
 * prints the median of each step in microseconds: "PAIR WRITE". */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { HeaderLength = 32, DataStart = 481, RecordLength = 581, Records = 64 };

static double now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static int lock_header(int fd, short type) {
    struct flock range = {
        .l_type = type, .l_whence = SEEK_SET, .l_start = 0, .l_len = HeaderLength};
    return fcntl(fd, F_OFD_SETLK, &range);
}

static int by_value(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

static double median(double* values, int count) {
    qsort(values, (size_t)count, sizeof *values, by_value);
    return values[count / 2];
}

int main(int argc, char** argv) {
    if (argc != 3 || atoi(argv[2]) < 1) {
        fprintf(stderr, "usage: lock_probe FILE REPETITIONS\n");
        return 2;
    }
    const int repetitions = atoi(argv[2]);
    const int fd = open(argv[1], O_RDWR | O_CREAT, 0600);
    double* pairs = calloc((size_t)repetitions, sizeof *pairs);
    double* writes = calloc((size_t)repetitions, sizeof *writes);
    if (fd < 0 || pairs == NULL || writes == NULL) {
        perror(argv[1]);
        return 1;
    }
    char record[RecordLength];
    memset(record, ' ', sizeof record);
    for (int i = 0; i < repetitions; ++i) {
        const double start = now_us();
        if (lock_header(fd, F_WRLCK) != 0 || lock_header(fd, F_UNLCK) != 0) {
            perror("fcntl");
            return 1;
        }
        pairs[i] = now_us() - start;
    }
    for (int i = 0; i < repetitions; ++i) {
        const off_t at = DataStart + (off_t)(i % Records) * RecordLength;
        const double start = now_us();
        if (pwrite(fd, record, sizeof record, at) != (ssize_t)sizeof record || fdatasync(fd) != 0) {
            perror("write");
            return 1;
        }
        writes[i] = now_us() - start;
    }
    printf("%.1f %.1f\n", median(pairs, repetitions), median(writes, repetitions));
    close(fd);
    return 0;
}
