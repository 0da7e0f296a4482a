"""Benchmark of authority replay: a log of LINES requests decided again in one process,
then on a local Dask cluster of WORKERS worker processes (distributed.LocalCluster, one
thread each), through kiv.distributed.replay.

The configuration has a pack of POLICIES policies over actions; the requests vary their
action (allowed, denied, or named by no policy) and actor, and a third of the lines carry
a recorded decision.
Each row gives the best wall-clock time of REPEAT runs (the cluster's start excluded, its
one environment per worker included), lines per second, and the speedup over one process.

    python bench/replay_bench.py [--lines 200000] [--workers 2] [--policies 50] [--repeat 2]
"""

import argparse
import json
import os
import sys
import time

from distributed import Client, LocalCluster

from kiv.distributed import replay

ACTIONS = ["read", "write", "delete", "share", "approve"]
ROLES = ["analyst", "manager", "auditor", "guest"]


def config(policies):
    # One policy for each of the first actions (permit or prohibit), the rest for actions no
    # request names: candidates are looked up among all of them.
    records = [{"policy_id": f"p{i}", "modality": ("Permission", "Prohibition")[i % 2], "priority": 0,
                "applies_to": {"action": ACTIONS[i] if i < len(ACTIONS) - 1 else f"other-{i}"},
                "semantics_version": "1"}
               for i in range(policies)]
    return json.dumps({
        "resolver_semantics_version": "1",
        "specificity_profile": {"id": "profile", "dimensions": [], "scoring_rules": {},
                                "hash": "ph"},
        "unknown_handling": {"permission": {"default": "deny"}, "prohibition": {"default": "deny"},
                             "obligation": {"default": "escalate"}, "override_": {"default": "deny"}},
        "fact_sources": [], "fact_transforms": [],
        "authority_packs": [{"id": "pack", "version": "1", "semantics_version": "1",
                             "required_specificity_profile": "profile", "hash": "pack-hash", "policies": records}],
        "compatibility_lowering_version": "c1", "resolver_version": "r1",
    })


def log(lines):
    for n in range(lines):
        record = {"request": {"request_id": f"r{n}", "actor": {"id": f"u{n % 97}", "role": ROLES[n % len(ROLES)]},
                              "operation": ACTIONS[n % len(ACTIONS)], "resource": {"type": "document"},
                              "requested_at": "2024-05-01T12:00:00Z"}}
        if n % 3 == 0:
            record["decision"] = "allow"
        yield n + 1, json.dumps(record)


def best(work, repeat):
    fastest, result = None, None
    for _ in range(repeat):
        start = time.perf_counter()
        result = work()
        elapsed = time.perf_counter() - start
        fastest = elapsed if fastest is None else min(fastest, elapsed)
    return result, fastest


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lines", type=int, default=200_000)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--policies", type=int, default=50)
    parser.add_argument("--repeat", type=int, default=2)
    options = parser.parse_args()
    configuration = config(options.policies)
    lines = list(log(options.lines))
    print(f"{options.lines:,} lines, {options.policies} policies; {len(os.sched_getaffinity(0))} processors, "
          f"load average {os.getloadavg()[0]:.2f}")
    alone, alone_seconds = best(lambda: replay(configuration, lines), options.repeat)
    with LocalCluster(n_workers=options.workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        together, cluster_seconds = best(lambda: replay(configuration, lines, client), options.repeat)
    assert together.to_json() == alone.to_json()
    print(f"{'run':<28}{'seconds':>9}{'lines/s':>12}{'speedup':>9}")
    print(f"{'one process':<28}{alone_seconds:>9.2f}{options.lines / alone_seconds:>12,.0f}{1:>9.2f}")
    print(f"{f'LocalCluster, {options.workers} workers':<28}{cluster_seconds:>9.2f}"
          f"{options.lines / cluster_seconds:>12,.0f}{alone_seconds / cluster_seconds:>9.2f}")
    print(f"counts {alone.counts}, {len(alone.differences):,} differences")


if __name__ == "__main__":
    sys.exit(main())
