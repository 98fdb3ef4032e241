#!/usr/bin/env python3
"""check_json_schema.py SCHEMA INSTANCE: exit 0 when the JSON in INSTANCE conforms to the JSON
schema in SCHEMA; otherwise print why and exit 1."""

import json
import sys

import jsonschema

with open(sys.argv[1], encoding="utf-8") as f:
    schema = json.load(f)
with open(sys.argv[2], encoding="utf-8") as f:
    try:
        instance = json.load(f)
    except json.JSONDecodeError as e:
        sys.exit(f"not JSON: {e}")
try:
    jsonschema.validate(instance, schema)
except jsonschema.ValidationError as e:
    sys.exit(f"does not conform: {e.message} at {list(e.absolute_path)}")
