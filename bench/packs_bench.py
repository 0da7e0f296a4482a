"""Benchmark of semantic packs: compute_pack_hash and build_semantic_pack on a generated
pack, with compute_pack_hash side by side with a pure-Python oracle (json with sorted keys
and compact separators plus hashlib, after the blanking and ordering rules).

Usage: python bench/packs_bench.py [--concepts N] [--aliases M] [--repeat R]

Each operation runs in a forked child so its peak memory (the rise of the maximum resident
set size over the child's start) is its own.
"""

import argparse
import copy
import hashlib
import json
import multiprocessing
import random
import resource
import time

import kiv_dsl

ALIAS_STATUS_ORDER = ["approved", "deprecated", "ambiguous", "blocked"]
ZERO_REF = {"uri": "", "start_byte": 0, "end_byte": 0, "start_line": 0, "start_col": 0, "end_line": 0, "end_col": 0}


def generate_build_input(concept_count: int, alias_count: int, seed: int = 1) -> dict:
    rng = random.Random(seed)
    words = ["order", "line", "customer", "account", "invoice", "ledger", "café", "Straße", "shipment", "party"]
    concepts = []
    for i in range(concept_count):
        name = f"{rng.choice(words).title()} {rng.choice(words)} {i}"
        concepts.append(
            {
                "id": f"c-{rng.randrange(1 << 40):010x}-{i}",
                "canonical_name": name,
                "kind": rng.choice(["entity", "resource", "role", "flow", "metric"]),
                "status": rng.choice(["active", "active", "active", "proposed", "deprecated"]),
                "definition": {"text": f"The {name}: " + " ".join(rng.choices(words, k=12)),
                               "definition_hash": "", "decision_ref": f"D-{i}"},
                "owner": rng.choice(["sales", "finance", "ops"]),
                "source_refs": [dict(ZERO_REF, uri=f"file:///model/{i % 50}.kiv", start_byte=i * 10, end_byte=i * 10 + 9,
                                     start_line=i, end_line=i, end_col=9)],
                "examples": rng.sample(words, 3),
                "counterexamples": rng.sample(words, 1),
                "allowed_predicates": ["owns", "references"],
                "valid_contexts": ["retail"],
            }
        )
    aliases = []
    for i in range(alias_count):
        target = concepts[rng.randrange(concept_count)]
        text = f"  {target['canonical_name'].upper()}   alt {i} "
        aliases.append(
            {"alias": text, "normalized_alias": "", "target_concept_id": target["id"],
             "status": rng.choice(["approved", "approved", "deprecated", "ambiguous"]), "confidence": "0.9",
             "decision_ref": f"A-{i}", "source_ref": dict(ZERO_REF, uri="file:///aliases.csv", start_line=i)}
        )
    return {
        "org_id": "acme", "domain_id": "commerce", "pack_version": "3.1.0", "meaning_version": "3.1.0",
        "approval": "candidate", "concepts": concepts, "relations": [], "metrics": [], "dimensions": [],
        "units": [], "aliases": aliases, "mapping_rules": [], "review_records": [],
        "allow_first_approved_version": False, "source_graph_hash": "sha256:" + "0" * 64,
    }


def oracle_pack_hash(pack_json: str) -> str:
    pack = json.loads(pack_json)
    pack["created_at"] = ""
    pack["review_manifest_hash"] = ""
    trust = pack["trust"]
    for key in ("signed_by", "signature_alg", "signature"):
        trust.pop(key, None)
    trust["signature_state"] = "unsigned"
    ref_key = lambda r: (r["uri"], r["start_byte"], r["end_byte"])  # noqa: E731
    for concept in pack["concepts"]:
        for key in ("examples", "counterexamples", "allowed_predicates", "valid_contexts"):
            concept[key].sort()
        concept["source_refs"].sort(key=ref_key)
    for array in ("relations", "metrics", "dimensions", "units"):
        for entry in pack[array]:
            entry["source_refs"].sort(key=ref_key)
    pack["concepts"].sort(key=lambda c: c["id"])
    pack["relations"].sort(key=lambda r: (r["id"], r["predicate"]))
    pack["metrics"].sort(key=lambda m: m["id"])
    pack["dimensions"].sort(key=lambda d: d["id"])
    pack["units"].sort(key=lambda u: (u["id"], u["symbol"]))
    pack["aliases"].sort(key=lambda a: (a["normalized_alias"], a["target_concept_id"],
                                        ALIAS_STATUS_ORDER.index(a["status"])))
    pack["mapping_rules"].sort(key=lambda m: m["id"])
    text = json.dumps(pack, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    return "sha256:" + hashlib.sha256(text.encode("utf-8")).hexdigest()


def measure(operation, argument, repeat, queue):
    start_rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    best_wall = best_cpu = float("inf")
    result = None
    for _ in range(repeat):
        # A new string each time, so no run reuses the UTF-8 form CPython caches on a str.
        fresh = argument + " "
        wall, cpu = time.perf_counter(), time.process_time()
        result = operation(fresh)
        best_wall = min(best_wall, time.perf_counter() - wall)
        best_cpu = min(best_cpu, time.process_time() - cpu)
    peak_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - start_rss
    queue.put((best_wall, best_cpu, peak_kib, result if isinstance(result, str) else None))


def run_isolated(operation, argument, repeat):
    context = multiprocessing.get_context("fork")
    queue = context.Queue()
    child = context.Process(target=measure, args=(operation, argument, repeat, queue))
    child.start()
    outcome = queue.get()
    child.join()
    return outcome


def build_operation(input_json):
    return kiv_dsl.build_semantic_pack(input_json)[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--concepts", type=int, default=10_000)
    parser.add_argument("--aliases", type=int, default=20_000)
    parser.add_argument("--repeat", type=int, default=5)
    options = parser.parse_args()

    input_json = json.dumps(generate_build_input(options.concepts, options.aliases), ensure_ascii=False)
    pack_json, _ = kiv_dsl.build_semantic_pack(input_json)
    size = f"{options.concepts} concepts, {options.aliases} aliases"

    rows = []
    for label, operation, argument in [
        ("build_semantic_pack", build_operation, input_json),
        ("compute_pack_hash", kiv_dsl.compute_pack_hash, pack_json),
        ("python oracle hash", oracle_pack_hash, pack_json),
    ]:
        wall, cpu, peak_kib, result = run_isolated(operation, argument, options.repeat)
        megabytes = len(argument.encode("utf-8")) / 1e6
        rows.append((label, wall, cpu, megabytes, peak_kib, result))

    # Best of --repeat runs. On a shared machine the CPU time is the steadier figure.
    print(f"{'operation':<21} {'size':<30} {'wall time':>11} {'cpu time':>11} {'throughput':>12} {'peak memory':>12}")
    for label, wall, cpu, megabytes, peak_kib, _ in rows:
        print(f"{label:<21} {size:<30} {wall * 1e3:>8.1f} ms {cpu * 1e3:>8.1f} ms {megabytes / cpu:>7.1f} MB/s "
              f"{peak_kib / 1024:>8.1f} MiB")
    native, oracle = rows[1], rows[2]
    assert native[5] == oracle[5], "compute_pack_hash disagrees with the oracle"
    print(f"\ninput JSON {rows[0][3]:.1f} MB, pack JSON {native[3]:.1f} MB (throughput per cpu second); "
          f"compute_pack_hash vs the Python oracle, same hash: {oracle[2] / native[2]:.1f}x (cpu), "
          f"{oracle[1] / native[1]:.1f}x (wall)")


if __name__ == "__main__":
    main()
