"""What the Python end-to-end scenarios share: checks that collect failures instead of stopping
at the first, waits with a timeout, and the exit codes ctest reads (77: a tool is missing)."""
import time
import traceback

SKIP = 77
TIMEOUT = 20.0

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, flush=True)
    return condition


def wait_until(what, done, timeout=TIMEOUT, pause=lambda: time.sleep(0.05)):
    deadline = time.monotonic() + timeout
    while True:
        result = done()
        if result:
            return result
        if time.monotonic() > deadline:
            raise TimeoutError("timed out after %g s waiting for %s" % (timeout, what))
        pause()


def run_steps(steps, *args):
    """Runs the scenario; a step that timed out or a tool that failed counts as one failure."""
    try:
        steps(*args)
    except Exception as error:
        failures.append(repr(error))
        traceback.print_exc()


def outcome():
    if failures:
        print("%d checks failed" % len(failures))
        return 1
    print("all checks passed")
    return 0
