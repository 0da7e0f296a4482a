"""kiv_dsl on a Dask cluster (worker processes of a distributed.LocalCluster): authority
replay and the estate check give what the same work gives in one process, through the
library and through `kiv authority replay` and `kiv check --scheduler`."""

import json

import pytest

from cli_support import assert_no_traceback, kiv, write

distributed = pytest.importorskip("distributed")

from kiv.distributed import LogError, check_estate, replay  # noqa: E402
from kiv_dsl import AuthorityEnvironment  # noqa: E402
from test_threads import authority_config, authority_request  # noqa: E402


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) \
            as local, distributed.Client(local) as client:
        yield client


def log_lines(count=50):
    """Requests whose decisions cycle through allow, deny and not_applicable, with recorded
    decisions that agree on some lines, disagree on others, and are absent on the rest."""
    lines = []
    for n in range(count):
        record = {"request": json.loads(authority_request(n))}
        if n % 4 == 0:
            record["decision"] = "deny"
        elif n % 4 == 1:
            record["decision"] = {"final_decision": "allow", "reason_code": "logged"}
        lines.append(json.dumps(record))
    return lines


def numbered(lines):
    return list(enumerate(lines, 1))


def expected_result(lines):
    env = AuthorityEnvironment(authority_config())
    env.validate()
    counts, differences = {}, []
    for number, line in numbered(lines):
        record = json.loads(line)
        now = json.loads(env.evaluate(json.dumps(record["request"]))[1])["final_decision"]
        counts[now] = counts.get(now, 0) + 1
        recorded = record.get("decision")
        recorded = recorded["final_decision"] if isinstance(recorded, dict) else recorded
        if recorded is not None and recorded != now:
            differences.append({"line": number, "recorded": recorded, "now": now})
    return {"counts": dict(sorted(counts.items())), "differences": differences}


def test_replay_on_a_cluster_gives_what_one_process_gives(cluster):
    lines = log_lines()
    expected = expected_result(lines)
    assert expected["differences"] and len(expected["counts"]) == 3
    assert replay(authority_config(), numbered(lines)).to_json() == expected
    assert replay(authority_config(), numbered(lines), cluster, chunk_lines=7).to_json() == expected


def test_a_line_that_cannot_be_decided_is_named_also_from_a_worker(cluster):
    lines = log_lines(10)
    lines[6] = '{"request": {"request_id": "r"}}'
    for client in (None, cluster):
        with pytest.raises(LogError) as raised:
            replay(authority_config(), numbered(lines), client, chunk_lines=3)
        assert raised.value.line == 7 and str(raised.value).startswith("line 7: Invalid request JSON: ")


@pytest.fixture
def folder(tmp_path):
    write(tmp_path / "env.json", authority_config())
    lines = log_lines()
    write(tmp_path / "log.jsonl", "\n".join(lines[:10]) + "\n\n" + "\n".join(lines[10:]) + "\n")
    return tmp_path


def test_kiv_authority_replay_in_process_and_on_clusters(folder, cluster):
    expected = expected_result(log_lines())
    for difference in expected["differences"]:
        difference["line"] += difference["line"] > 10  # the blank line after the tenth
    local = kiv("authority", "replay", "log.jsonl", "--config", "env.json", "--format", "json", cwd=folder)
    assert (local.returncode, json.loads(local.stdout)) == (1, expected)
    on_cluster = kiv("authority", "replay", "log.jsonl", "--config", "env.json", "--format", "json",
                     "--scheduler", cluster.scheduler.address, cwd=folder)
    assert (on_cluster.returncode, on_cluster.stdout) == (1, local.stdout)
    started = kiv("authority", "replay", "log.jsonl", "--config", "env.json", "--workers", "2", cwd=folder)
    assert started.returncode == 1, started.stderr
    first = expected["differences"][0]
    assert started.stdout.startswith(f"50 lines decided: allow {expected['counts']['allow']}, ")
    assert f"  line {first['line']}: recorded {first['recorded']}, now {first['now']}\n" in started.stdout
    assert_no_traceback(started)


# ---- estate check ----

def write_estate(root):
    write(root / "sales" / "orders.kiv", 'Entity "Order" in sales\nResource "Cash" USD in sales\n'
                                         'Flow "Cash" from "Order" to "Nobody" quantity 1\n')
    write(root / "sales" / "more" / "ok.kiv", 'Entity "Invoice" in sales\n')
    write(root / "ops" / "depot.kiv", 'Entity "Depot" in ops\n')
    write(root / "ops" / "broken.kiv", 'Entity "Broken\n')
    write(root / "hr" / "people.kiv", 'Entity "Person" in hr\n')


def test_an_estate_checked_on_a_cluster_reports_what_each_workspace_reports(tmp_path, cluster):
    write_estate(tmp_path)
    folders = [str(tmp_path / name) for name in ("sales", "ops", "hr")]
    for client in (None, cluster):
        result = check_estate(folders, client)
        assert result.files == 5
        assert [(d.path, d.code) for d in result.diagnostics] == [
            (str(tmp_path / "sales" / "orders.kiv"), "undefined_entity"),
            (str(tmp_path / "ops" / "broken.kiv"), "syntax_error")]


@pytest.mark.parametrize("output_format", ["text", "json", "sarif"])
def test_kiv_check_on_a_cluster_prints_what_kiv_check_prints(tmp_path, cluster, output_format):
    write_estate(tmp_path)
    local = kiv("check", "--format", output_format, "sales", "ops/", "hr", cwd=tmp_path)
    remote = kiv("check", "--format", output_format, "--scheduler", cluster.scheduler.address, "sales", "ops/", "hr",
                 cwd=tmp_path)
    assert (remote.returncode, remote.stdout) == (local.returncode, local.stdout)
    assert local.returncode == 1 and "orders.kiv" in local.stdout
    assert_no_traceback(remote)


def test_kiv_check_on_a_cluster_refuses_standard_input(tmp_path, cluster):
    result = kiv("check", "--scheduler", cluster.scheduler.address, "-", input='Entity "A"\n', cwd=tmp_path)
    assert result.returncode == 2 and "'-' cannot be checked on a cluster" in result.stderr
