"""Headless start time: wall time of `invoke get_setting` (start, one settings read, exit), the
shortest command there is, against the 20 ms goal. A run of /bin/true shows the cost of starting
any process on this machine. Usage: start_time.py EXECUTABLE [RUNS]"""
import os
import sys
import tempfile
import time


def wall_times(argv, runs, env):
    times = []
    devnull = os.open(os.devnull, os.O_WRONLY)
    for _ in range(runs):
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, env, file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1)])
        _, status = os.waitpid(pid, 0)
        times.append(time.perf_counter() - start)
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"{' '.join(argv)} failed")
    os.close(devnull)
    return sorted(times)


def main():
    exe = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    with tempfile.TemporaryDirectory() as config:
        env = dict(os.environ, XDG_CONFIG_HOME=config)
        start = wall_times([exe, "invoke", "get_setting", '{"name":"Theme"}'], runs, env)
        floor = wall_times(["/bin/true"], runs, env)
    median = start[len(start) // 2] * 1e3
    verdict = "met" if median < 20 else "missed"
    print(f"headless start (invoke get_setting, {runs} runs): median {median:.1f} ms, "
          f"best {start[0] * 1e3:.1f} ms; goal under 20 ms: {verdict} "
          f"(starting /bin/true: median {floor[len(floor) // 2] * 1e3:.1f} ms)")


if __name__ == "__main__":
    main()
