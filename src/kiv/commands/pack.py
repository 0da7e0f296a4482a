"""`kiv pack`: semantic packs over files: build through the review gate, hash, validate,
diff, sign, verify a signature, and resolve terms."""

from __future__ import annotations

import json
import os

import click
import kiv_dsl

from kiv import output
from kiv.errors import CLEAN, FINDINGS, InputError
from kiv.sources import read_json_text, read_text, write_output

KEY_VARIABLE = "KIV_SIGNING_KEY"
FORMAT = click.option("--format", "output_format", type=click.Choice(["text", "json"]), default="text",
                      show_default=True)
PACK_FILE = click.Path(exists=True, dir_okay=False, allow_dash=True)


def call(function, *arguments, name: str = ""):
    """A pack function; its ValueError (input it cannot read) becomes an input error."""
    try:
        return function(*arguments)
    except ValueError as error:
        raise InputError(f"{name + ': ' if name else ''}{error}") from None


def print_findings(printer: output.Printer, source: str, findings: list[dict]) -> None:
    for finding in findings:
        severity = finding.get("severity", "error")
        printer.line(f"{source}: ", (severity, output.SEVERITY_STYLES.get(severity, "")),
                     f"[{finding.get('code', '')}]: {finding.get('message', '')}")


@click.group(short_help="Semantic packs: build, hash, validate, diff, sign, verify, resolve.")
def pack():
    """Semantic packs: build, hash, validate, diff, sign, verify, resolve.

    \b
    Examples:
      kiv pack build sales-input.json -o sales-pack.json
      kiv pack validate sales-pack.json --mode strict
      KIV_SIGNING_KEY="$(cat key.pem)" kiv pack sign sales-pack.json -o signed.json
      kiv pack verify signed.json --public-key team.pub.pem
    """


@pack.command()
@click.argument("build_input", metavar="INPUT", type=PACK_FILE)
@click.option("-o", "--output", "output_path", type=click.Path(dir_okay=False, allow_dash=True),
              help="Write the pack to this file instead of standard output.")
@FORMAT
def build(build_input, output_path, output_format):
    """Build a pack from a build input (JSON) through the review gate. The pack goes to
    standard output or -o, the findings to stderr; with --format json, standard output gets
    {"pack": ..., "findings": [...]} instead (and -o still the pack). Exit 1 when a finding
    is an error or an approved build is rejected (then nothing is written).

    \b
    Example:
      kiv pack build sales-input.json -o sales-pack.json
    """
    pack_json, texts = call(kiv_dsl.build_semantic_pack, read_json_text(build_input, "build input"),
                            name=build_input)
    findings = [json.loads(text) for text in texts]
    failed = not pack_json or any(f.get("severity") == "error" for f in findings)
    if output_format == "json":
        output.write_json({"pack": json.loads(pack_json) if pack_json else None, "findings": findings})
    else:
        print_findings(output.stderr(), build_input, findings)
        if not pack_json:
            output.stderr().line(("rejected", "bold red"), f": {build_input} built no pack")
    if pack_json and (output_path is not None or output_format != "json"):
        write_output(pack_json + "\n", output_path)
    return FINDINGS if failed else CLEAN


@pack.command("hash", short_help="Print the content hash of each pack.")
@click.argument("packs", nargs=-1, required=True, type=PACK_FILE)
@FORMAT
def hash_(packs, output_format):
    """Print the content hash of each pack (independent of array order, signature and
    creation time), as `HASH  PATH`.

    \b
    Example:
      kiv pack hash sales-pack.json
    """
    hashes = [(path, call(kiv_dsl.compute_pack_hash, read_json_text(path, "pack"), name=path)) for path in packs]
    if output_format == "json":
        output.write_json([{"path": path, "hash": digest} for path, digest in hashes])
    else:
        printer = output.stdout()
        for path, digest in hashes:
            printer.line(f"{digest}  {path}")
    return CLEAN


@pack.command(short_help="Validate a pack; exit by its status.")
@click.argument("pack_file", metavar="PACK", type=PACK_FILE)
@click.option("--mode", type=click.Choice(["off", "warn", "strict"]), default="warn", show_default=True,
              help="off: nothing fails; warn: errors fail; strict: warnings fail too.")
@click.option("--require-signed", is_flag=True, help="Block a pack that does not say it is signed.")
@click.option("--allow-unsigned-test-fixtures", is_flag=True, help="Let unsigned test fixtures through.")
@click.option("--model", default="", help="The model the result is for (named in its input hash, not read).")
@FORMAT
def validate(pack_file, mode, require_signed, allow_unsigned_test_fixtures, model, output_format):
    """Validate a pack and print its findings and status (passed, unknown, failed or
    blocked). Exit 0 when passed or unknown (warnings under --mode warn), 1 when failed or
    blocked. --require-signed only reads what the pack says of itself: use `kiv pack
    verify` with a key you trust to check the signature.

    \b
    Example:
      kiv pack validate sales-pack.json --mode strict
    """
    options = {"mode": mode}
    if require_signed:
        options["require_signed_pack"] = True
    if allow_unsigned_test_fixtures:
        options["allow_unsigned_test_fixtures"] = True
    text = call(kiv_dsl.validate_graph_with_pack, read_json_text(pack_file, "pack"), model, json.dumps(options),
                name=pack_file)
    result = json.loads(text)
    status = result["status"]
    if output_format == "json":
        output.write_json(result)
    else:
        printer = output.stdout()
        print_findings(printer, pack_file, result["diagnostics"])
        style = {"passed": "green", "unknown": "yellow"}.get(status, "bold red")
        printer.line(f"{pack_file}: ", (status, style))
    return CLEAN if status in ("passed", "unknown") else FINDINGS


@pack.command(short_help="Compare two packs; exit 1 on breaking changes.")
@click.argument("old", type=PACK_FILE)
@click.argument("new", type=PACK_FILE)
@FORMAT
def diff(old, new, output_format):
    """Compare two packs concept by concept: every change classified (breaking first),
    then the counts. Exit 1 when a change is breaking or governance-critical.

    \b
    Example:
      kiv pack diff released.json candidate.json
    """
    text = call(kiv_dsl.diff_packs, read_json_text(old, "pack"), read_json_text(new, "pack"))
    result = json.loads(text)
    summary = result["summary"]
    if output_format == "json":
        output.write_json(result)
    else:
        printer = output.stdout()
        for entry in result["entries"]:
            kind = entry["classification"]
            style = "bold red" if kind in ("breaking", "governance_critical") else ""
            printer.line((kind, style), f" {entry['subject_type']} {entry['subject_id']}: {entry['detail']}")
        counts = [f"{value} {key.removesuffix('_count').replace('_', ' ')}" for key, value in summary.items()]
        printer.line(f"{output.plural(len(result['entries']), 'change')} ({', '.join(counts)})")
    return FINDINGS if summary.get("breaking_count") or summary.get("governance_critical_count") else CLEAN


def private_key(key_file: str | None) -> str:
    if key_file is not None:
        return read_text(key_file, "key file")
    key = os.environ.get(KEY_VARIABLE)
    if not key:
        raise InputError(f"no private key: give --key-file FILE or set {KEY_VARIABLE}")
    return key


@pack.command(short_help="Sign a pack (key from --key-file or KIV_SIGNING_KEY).")
@click.argument("pack_file", metavar="PACK", type=PACK_FILE)
@click.option("--key-file", type=click.Path(exists=True, dir_okay=False, allow_dash=True),
              help=f"Ed25519 private key (PKCS#8 PEM); else the PEM text in ${KEY_VARIABLE}.")
@click.option("-o", "--output", "output_path", type=click.Path(dir_okay=False, allow_dash=True),
              help="Write the signed pack to this file instead of standard output.")
def sign(pack_file, key_file, output_path):
    """Sign a pack with an Ed25519 private key, read from --key-file or from the
    environment variable KIV_SIGNING_KEY (never from the command line, where other users
    and shell histories would see it).

    \b
    Examples:
      kiv pack sign sales-pack.json --key-file ~/.keys/packs.pem -o sales-pack.json
      KIV_SIGNING_KEY="$(vault read -field=pem secret/packs)" kiv pack sign sales-pack.json
    """
    pack_json = read_json_text(pack_file, "pack")
    signed = call(kiv_dsl.sign_pack, pack_json, private_key(key_file))
    write_output(signed + "\n", output_path)
    return CLEAN


@pack.command()
@click.argument("pack_file", metavar="PACK", type=PACK_FILE)
@click.option("--public-key", required=True, type=click.Path(exists=True, dir_okay=False),
              help="The trusted Ed25519 public key (SubjectPublicKeyInfo PEM).")
@FORMAT
def verify(pack_file, public_key, output_format):
    """Check a pack's signature against a public key you trust. Exit 0 when it is valid,
    1 when it is not (a bad key or a bad signature).

    \b
    Example:
      kiv pack verify sales-pack.json --public-key team.pub.pem
    """
    valid = kiv_dsl.verify_pack_signature(read_json_text(pack_file, "pack"), read_text(public_key, "key file"))
    if output_format == "json":
        output.write_json({"path": pack_file, "valid": valid})
    else:
        output.stdout().line(f"{pack_file}: ", ("valid signature", "green") if valid
                             else ("invalid signature", "bold red"))
    return CLEAN if valid else FINDINGS


@pack.command(short_help="Resolve terms against a pack.")
@click.argument("terms", nargs=-1, required=True)
@click.option("--pack", "pack_file", required=True, type=PACK_FILE, help="The pack to resolve against.")
@click.option("--options", "options_json", default="{}", metavar="JSON",
              help='Resolution options, e.g. \'{"mode":"strict"}\'.')
@FORMAT
def resolve(terms, pack_file, options_json, output_format):
    """Resolve terms against a pack: the concept each names, or why it names none.
    Exit 1 when a term resolves to no concept.

    \b
    Example:
      kiv pack resolve "order line" purchase --pack sales-pack.json
    """
    pack_json = read_json_text(pack_file, "pack")
    results = [dict(term=term, **json.loads(call(kiv_dsl.resolve_concept, term, pack_json, options_json)))
               for term in terms]
    if output_format == "json":
        output.write_json(results)
    else:
        printer = output.stdout()
        for result in results:
            found = result["resolved_concept_id"]
            line: list[output.Part] = [f"{result['term']}: "]
            line.append((found, "green") if found else ("unresolved", "bold red"))
            line.append(f" ({result['semantic_truth']})")
            if result["diagnostic_code"]:
                line.append(f" [{result['diagnostic_code']}]: {result['message']}")
            printer.line(*line)
    return FINDINGS if any(r["resolved_concept_id"] is None for r in results) else CLEAN
