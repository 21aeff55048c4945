/* Starts one terminal tool on a given pty slave and reports its exit.
 *
 * bench/ttywatch.py reads the pty; this small process is the tool's parent
 * so that the tool's peak RSS from wait4 is its own: Linux keeps the
 * high-water mark of the memory a process had before exec, and a child
 * forked from the Python harness would start with the harness's.
 *
 * usage: ttyspawn slave_fd stdout|stderr answer_file error_file -- cmd...
 * It writes "ready", waits for one byte on stdin, then writes
 * "exec=<ms> pid=<n>" once it has forked (the time is taken just before the fork) and "exit=<ms> status=<n>
 * maxrss_kib=<n> cpu_ms=<ms>" once the tool has exited; times are CLOCK_MONOTONIC in milliseconds.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int main(int argc, char** argv)
{
    if (argc < 7 || strcmp(argv[5], "--") != 0) {
        fprintf(stderr, "usage: ttyspawn slave_fd stdout|stderr answer_file error_file -- cmd...\n");
        return 2;
    }
    const int slave = atoi(argv[1]);
    const int answer_on_stdout = strcmp(argv[2], "stdout") == 0;
    int answer = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int errors = open(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (answer < 0 || errors < 0) {
        perror("ttyspawn");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    char go;
    if (read(0, &go, 1) != 1)
        return 1;

    const double t_exec = now_ms();
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        if (ioctl(slave, TIOCSCTTY, 0) != 0)
            _exit(126);
        /* The answer goes where a script would capture it; the screen stays
         * on the terminal. */
        dup2(slave, 0);
        dup2(answer_on_stdout ? answer : slave, 1);
        dup2(answer_on_stdout ? errors : answer, 2);
        close(slave);
        close(answer);
        close(errors);
        execvp(argv[6], argv + 6);
        _exit(127);
    }
    if (pid < 0) {
        perror("ttyspawn: fork");
        return 1;
    }
    close(slave);
    printf("exec=%.3f pid=%d\n", t_exec, (int)pid);
    fflush(stdout);
    int status;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid)
        return 1;
    const double t_exit = now_ms();
    printf("exit=%.3f status=%d maxrss_kib=%ld cpu_ms=%.3f\n", t_exit,
           WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), usage.ru_maxrss,
           (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
    return 0;
}
