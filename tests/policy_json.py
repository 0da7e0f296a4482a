"""Builders of policy and expression JSON for the policy tests."""

import json
import uuid


def lit(value):
    return {"Literal": value}


def var(name):
    return {"Variable": name}


def qty(value, unit):
    return {"QuantityLiteral": {"value": value, "unit": unit}}


def time(text):
    return {"TimeLiteral": text}


def member(obj, name):
    return {"MemberAccess": {"object": obj, "member": name}}


def binary(op, left, right):
    return {"Binary": {"op": op, "left": left, "right": right}}


def unary(op, operand):
    return {"Unary": {"op": op, "operand": operand}}


def cast(operand, target):
    return {"Cast": {"operand": operand, "target_type": target}}


def quantifier(kind, variable, collection, condition):
    return {"Quantifier": {"quantifier": kind, "variable": variable, "collection": collection,
                           "condition": condition}}


def aggregation(function, collection, field=None, filter=None):
    return {"Aggregation": {"function": function, "collection": collection, "field": field,
                            "filter": filter}}


def comprehension(function, variable, collection, predicate, projection, window=None, target_unit=None):
    return {"AggregationComprehension": {
        "function": function, "variable": variable, "collection": collection, "window": window,
        "predicate": predicate, "projection": projection, "target_unit": target_unit}}


def group_by(variable, collection, key, condition, filter=None):
    return {"GroupBy": {"variable": variable, "collection": collection, "filter": filter, "key": key,
                        "condition": condition}}


def policy(expression, name="p", modality="Obligation", namespace="default", policy_id=None):
    return json.dumps({
        "id": policy_id or str(uuid.uuid4()),
        "name": name,
        "namespace": namespace,
        "version": {"major": 1, "minor": 0, "patch": 0},
        "expression": expression,
        "modality": modality,
        "kind": "Constraint",
        "priority": 0,
        "tags": [],
    })
