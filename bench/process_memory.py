"""Memory figures of the running process, read from /proc/self/status (Linux)."""


def status_kib(field):
    """The value in KiB of a field such as "VmRSS" or "VmHWM"."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"{field} not in /proc/self/status")
