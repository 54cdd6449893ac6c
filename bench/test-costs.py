#!/usr/bin/env python3
"""What each CTest entry of a build costs in CPU time, for the CI budget.

Usage: bench/test-costs.py BUILD_DIR [-j N] [-R REGEX] [-L LABEL] [--top N] [--timeout S]

Runs every entry ctest would run (the same commands, folders and environment, read from
`ctest --show-only=json-v1`) on N workers, each under wait4, so a test's figure holds the
processes it started and waited for (peers, probes, X servers). Prints the costliest entries,
the sums by label, and the total user and system CPU-minutes: the part of `.ci/run` that tests
cost, apart from building. Run it with the environment the Makefile gives the tests
(ASAN_OPTIONS and the rest for a sanitizer build). Failures are listed, not hidden: an entry
past its time limit (its TIMEOUT, else --timeout) is killed with the processes of its session and
counted with what it had spent, and an entry whose program cannot start is named with the reason.
"""
import argparse
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor


def entries(build, regex, label):
    shown = subprocess.run(['ctest', '--show-only=json-v1'], cwd=build, check=True, capture_output=True, text=True)
    for test in json.loads(shown.stdout)['tests']:
        props = {p['name']: p['value'] for p in test.get('properties', [])}
        labels = props.get('LABELS', [])
        if regex and not re.search(regex, test['name']):
            continue
        if label and label not in labels:
            continue
        env = dict(os.environ)
        for item in props.get('ENVIRONMENT', []):
            key, _, value = item.partition('=')
            env[key] = value
        # ctest lists no command where it found no program to run (a binary not built).
        yield {'name': test['name'], 'command': test.get('command'), 'cwd': props.get('WORKING_DIRECTORY', build),
               'env': env, 'labels': labels, 'locks': sorted(props.get('RESOURCE_LOCK', [])),
               'timeout': float(props['TIMEOUT']) if props.get('TIMEOUT') else None}


# Entries that share a resource lock (an X server's display numbers) run one at a time, as
# under ctest.
LOCKS = {}


def run(entry, timeout):
    held = [LOCKS.setdefault(name, threading.Lock()) for name in entry['locks']]
    for lock in held:
        lock.acquire()
    try:
        return measure(entry, entry['timeout'] or timeout)
    finally:
        for lock in reversed(held):
            lock.release()


def measure(entry, timeout):
    started = time.monotonic()
    if not entry['command']:
        return dict(entry, user=0.0, sys=0.0, wall=0.0, status=None, error='ctest finds no program to run')
    try:
        child = subprocess.Popen(entry['command'], cwd=entry['cwd'], env=entry['env'],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    except OSError as error:
        return dict(entry, user=0.0, sys=0.0, wall=0.0, status=None,
                    error=f"cannot start {entry['command'][0]}: {error.strerror}")
    expired = threading.Event()

    def expire():
        expired.set()
        try:
            os.killpg(child.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    # The whole session goes: a test's peers and servers would otherwise outlive it.
    timer = threading.Timer(timeout, expire)
    timer.start()
    try:
        _, status, usage = os.wait4(child.pid, 0)
    finally:
        timer.cancel()
    child.returncode = os.waitstatus_to_exitcode(status)
    result = dict(entry, user=usage.ru_utime, sys=usage.ru_stime, wall=time.monotonic() - started, status=child.returncode)
    if expired.is_set():
        result['error'] = f'killed after {timeout:g} s'
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('build')
    parser.add_argument('-j', type=int, default=os.cpu_count())
    parser.add_argument('-R', dest='regex')
    parser.add_argument('-L', dest='label')
    parser.add_argument('--top', type=int, default=30)
    # ctest's own default limit for an entry that sets none.
    parser.add_argument('--timeout', type=float, default=1500, help='seconds an entry without a TIMEOUT may take')
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    todo = list(entries(build, args.regex, args.label))
    if not todo:
        sys.exit('no tests matched')
    with ThreadPoolExecutor(max_workers=args.j) as pool:
        done = list(pool.map(lambda entry: run(entry, args.timeout), todo))
    done.sort(key=lambda r: r['user'] + r['sys'], reverse=True)
    print(f"{'CPU s':>8} {'user':>8} {'sys':>8} {'wall s':>8}  test")
    for r in done[:args.top]:
        print(f"{r['user'] + r['sys']:8.1f} {r['user']:8.1f} {r['sys']:8.1f} {r['wall']:8.1f}  {r['name']}")
    by_label = {}
    for r in done:
        for name in r['labels'] or ['(none)']:
            by_label.setdefault(name, [0.0, 0])
            by_label[name][0] += r['user'] + r['sys']
            by_label[name][1] += 1
    print()
    for name, (cpu, count) in sorted(by_label.items(), key=lambda item: -item[1][0]):
        print(f"label {name}: {cpu / 60:.1f} CPU-min over {count} entries")
    user = sum(r['user'] for r in done) / 60
    system = sum(r['sys'] for r in done) / 60
    print(f"\n{len(done)} entries: {user + system:.1f} CPU-min (user {user:.1f}, system {system:.1f})")
    failed = [r for r in done if r['status'] != 0 or 'error' in r]
    if failed:
        print(f"{len(failed)} failed: " + ', '.join(r['name'] + (f" ({r['error']})" if 'error' in r else '') for r in failed))
        sys.exit(1)


if __name__ == '__main__':
    main()
