"""The exact outputs stay the same while the code under them changes for speed: digests
of what the module writes for deterministic generated inputs (the benchmark generators
with fixed seeds), recorded once. A change to any byte of the AST JSON, the formatted
text, the CALM documents, the proto3 text, the evaluation results, the pack build output
and hash, or the authority decisions and traces fails here.

When an output changes on purpose, recompute the digests with
`KIV_PRINT_DIGESTS=1 pytest -q -s tests/test_output_stability.py` and say why in the
commit."""

import hashlib
import json
import os
import random
import re
import sys
from pathlib import Path

import pytest

import kiv_dsl

BENCH = Path(__file__).resolve().parents[1] / "bench"
sys.path.insert(0, str(BENCH))

from authority_bench import generate_policies, generate_requests, kiv_config, kiv_inputs  # noqa: E402
from gen_lower_model import generate as generate_model  # noqa: E402
from packs_bench import generate_build_input  # noqa: E402

# Random (version 4) ids, such as a flow's or a decision's, and clock readings differ from
# run to run; everything else must not.
_RANDOM_ID = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")
_CLOCK = re.compile(r'"created_at":"[^"]*"')


def _digest(text: str) -> str:
    stable = _CLOCK.sub('"created_at":""', _RANDOM_ID.sub("v4", text))
    return hashlib.sha256(stable.encode("utf-8")).hexdigest()[:32]


@pytest.fixture(scope="module")
def model_text():
    return generate_model(0.005, 11)


@pytest.fixture(scope="module")
def graph(model_text):
    return kiv_dsl.Graph.parse(model_text)


def _outputs_of_the_model(text, graph):
    yield "ast_json", kiv_dsl.Graph.parse_to_ast_json(text)
    yield "format_source", kiv_dsl.format_source(text)
    yield "export_calm", graph.export_calm()
    yield "export_calm_standard", graph.export_calm_standard()
    yield "export_protobuf", graph.export_protobuf("kiv.model", "", "", True, True)
    yield "export_protobuf_compilable", graph.export_protobuf_compilable("kiv.model", "", "", True, True)
    yield "evaluate_policies", json.dumps(graph.evaluate_policies(), sort_keys=True, default=str)
    yield "evaluate_metrics", json.dumps(graph.evaluate_metrics(), sort_keys=True, default=str)


def _outputs_of_packs():
    build_input = json.dumps(generate_build_input(300, 120, seed=5))
    pack_json, findings = kiv_dsl.build_semantic_pack(build_input)
    yield "build_semantic_pack", pack_json + json.dumps(findings, default=str)
    yield "compute_pack_hash", kiv_dsl.compute_pack_hash(pack_json)


def _outputs_of_authority():
    rng = random.Random(13)
    policies = generate_policies(25, rng, 6)
    requests = generate_requests(200, rng, 6)
    environment = kiv_dsl.AuthorityEnvironment(kiv_config(policies, 3, 6))
    environment.validate()
    decisions = []
    for request_json, facts_json in kiv_inputs(requests, 6):
        for document in environment.evaluate(request_json, facts_json):
            decisions.append(document)
    yield "authority_evaluate", "\n".join(decisions)


EXPECTED = {
    "ast_json": "c038ef13e290da6492aec2c478595ae9",
    "format_source": "11cac05168df8bff19ac4adb2d3f13b4",
    "export_calm": "96a95c59aaa621dfbfc7464705afe068",
    "export_calm_standard": "788b6588a4da1b8235cdb29fd79ee160",
    "export_protobuf": "ded04df80d930f2301375cbf1b3c9203",
    "export_protobuf_compilable": "d9de5febaa9825f7fa60bff29bc6aa68",
    "evaluate_policies": "f0781ab5adf6862c949c5656e98e74d3",
    "evaluate_metrics": "aba75676feaadd12c4dad1f8a601a9e8",
    "build_semantic_pack": "f57a5035d6bc7e45c4e487a3a73f4c23",
    "compute_pack_hash": "c111199d399937fa5293c4fa4f7f8ffc",
    "authority_evaluate": "f2826cb40318950aaf02c07cd54cd341",
}


def test_outputs_are_byte_identical(monkeypatch, model_text, graph):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "0")
    outputs = dict(_outputs_of_the_model(model_text, graph))
    outputs.update(_outputs_of_packs())
    outputs.update(_outputs_of_authority())
    digests = {name: _digest(text) for name, text in outputs.items()}
    if os.environ.get("KIV_PRINT_DIGESTS"):
        for name, digest in digests.items():
            print(f'    "{name}": "{digest}",')
    assert digests == EXPECTED
