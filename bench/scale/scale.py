#!/usr/bin/env python3
"""The upgrade at scale: `brinsql run upgrade` on generated prior-release repositories of several sizes,
against a plain bulk copy of the same rows (CREATE TABLE ... AS SELECT of every prior table, in one
transaction) taken on the same repository in the same run.

Each size is generated once into a template database (bench/scale/generate.sql); every run upgrades a
fresh copy of it. Prints, per size, the medians of the runs: the upgrade, the bulk copy, their ratio, the
tool's peak resident memory, and the exponent of the upgrade's time between one size and the one before.

    bench/scale/scale.py BUILD_DIR [--sizes 10000 100000 1000000] [--runs 3] [--users 0.26]
                         [--variant NAME[@BUILD_DIR]=SETTINGS ...] [--connections N ...]

With --variant, every run upgrades one fresh copy per variant, in an order that turns by one from run to
run, with the tool of the variant's build (BUILD_DIR by default) connecting with PGOPTIONS set to the
variant's server settings ("-c maintenance_work_mem=256MB"; empty for the server's own); the table then
has a row per size and variant. With --connections, each variant runs once per number given (`run upgrade
--connections N`; 1 is the single transaction), named "VARIANT xN", side by side in the same way.

The server is BRINSQL_TEST_SERVER (a libpq URI whose user may create databases), or else a throwaway
cluster started with scripts/pg-cluster.sh for the measurement and stopped after it.
"""
import argparse
import math
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
from urllib.parse import urlsplit, urlunsplit

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURE = os.path.join(ROOT, "tests", "db", "fixtures", "prior_release.sql")
GENERATOR = os.path.join(ROOT, "bench", "scale", "generate.sql")

PRIOR_TABLES = ("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                "WHERE n.nspname = 'public' AND c.relkind = 'r' "
                "AND (c.relname LIKE 'vor\\_%' OR c.relname LIKE 'kem\\_%') ORDER BY 1")


def database_uri(server, name):
    parts = urlsplit(server)
    return urlunsplit((parts.scheme, parts.netloc, "/" + name, parts.query, parts.fragment))


def psql(uri, *args, capture=False):
    cmd = ["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", uri, *args]
    out = subprocess.run(cmd, check=True, text=True, stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    return out.stdout.strip() if capture else None


def value(uri, sql):
    return psql(uri, "-A", "-t", "-c", sql, capture=True)


def generate(server, name, rows, users):
    psql(server, "-c", f"DROP DATABASE IF EXISTS {name}", "-c", f"CREATE DATABASE {name}")
    uri = database_uri(server, name)
    psql(uri, "-v", f"rows={rows}", "-v", f"users={users}", "-f", FIXTURE, "-f", GENERATOR)
    tables = value(uri, PRIOR_TABLES).split()
    total = value(uri, "SELECT " + " + ".join(f"(SELECT count(*) FROM {t})" for t in tables))
    return int(total), int(value(uri, "SELECT count(*) FROM vor_vor_users")), tables


def timed(cmd, settings=None):
    """Wall-clock seconds and peak resident set size (kB) of a command, from /usr/bin/time -v; `settings`,
    where given, are the server settings of its connections (PGOPTIONS)."""
    env = dict(os.environ)
    if settings is not None:
        env["PGOPTIONS"] = settings
    start = time.monotonic()
    out = subprocess.run(["/usr/bin/time", "-v", *cmd], text=True, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, env=env)
    seconds = time.monotonic() - start
    if out.returncode != 0:
        sys.exit(f"scale: {' '.join(cmd[:3])} failed:\n{out.stdout}{out.stderr}")
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", out.stderr)
    return seconds, int(rss.group(1)) if rss else 0


def one_run(server, template, tables, build, settings, connections):
    name = template + "_run"
    psql(server, "-c", f"DROP DATABASE IF EXISTS {name}", "-c", f"CREATE DATABASE {name} TEMPLATE {template}")
    uri = database_uri(server, name)
    try:
        copy = ["BEGIN;"] + [f"CREATE TABLE bulk_{t} AS SELECT * FROM {t};" for t in tables] + ["COMMIT;"]
        psql(uri, "-c", "CHECKPOINT")
        bulk, _ = timed(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", uri, "-c", "\n".join(copy)])
        psql(uri, "-c", "; ".join(f"DROP TABLE bulk_{t}" for t in tables), "-c", "CHECKPOINT")
        tool = os.path.join(build, "tools", "brinsql", "brinsql")
        library = os.path.join(build, "libbrinsql.so")
        upgrade, rss = timed([tool, "--library", library, "run", "upgrade", "--connections", str(connections),
                              "--server", uri], settings)
        return upgrade, bulk, rss
    finally:
        psql(server, "-c", f"DROP DATABASE IF EXISTS {name}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", help="the build directory (holding tools/brinsql/brinsql and libbrinsql.so)")
    parser.add_argument("--sizes", type=int, nargs="+", default=[10000, 100000, 1000000])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--users", type=float, default=0.26, help="the share of the rows that are users")
    parser.add_argument("--variant", action="append", default=[], metavar="NAME[@BUILD_DIR]=SETTINGS",
                        help="a build and server settings for the tool's connection, compared run by run")
    parser.add_argument("--connections", type=int, nargs="+", default=[1],
                        help="run upgrade --connections N for each N, compared run by run")
    args = parser.parse_args()
    variants = []  # (name, build, settings)
    for v in args.variant:
        head, eq, settings = v.partition("=")
        name, _, build = head.partition("@")
        if not eq or not name:
            sys.exit(f"scale: {v!r} is not NAME[@BUILD_DIR]=SETTINGS")
        variants.append((name, build or args.build, settings))
    variants = variants or [("", args.build, None)]
    named = bool(args.variant) or len(args.connections) > 1
    variants = [((f"{name} x{n}".strip() if len(args.connections) > 1 else name), build, settings, n)
                for name, build, settings in variants for n in args.connections]

    cluster = None
    server = os.environ.get("BRINSQL_TEST_SERVER")
    if not server:
        cluster = tempfile.mkdtemp(prefix="brinsql-scale-")
        subprocess.run([os.path.join(ROOT, "scripts", "pg-cluster.sh"), "start", cluster], check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(cluster, "env")) as env:
            server = re.search(r"BRINSQL_TEST_SERVER='([^']+)'", env.read()).group(1)
    try:
        print(f"users share {args.users}, {args.runs} runs per size, medians")
        head = (("variant",) if named else ()) + (
            "rows", "users", "upgrade s", "bulk copy s", "ratio", "peak MB", "exponent")
        print("| " + " | ".join(head) + " |")
        print("|" + "|".join("---:" for _ in head) + "|")
        before = {}
        for size in args.sizes:
            template = f"brinsql_scale_{size}_{str(args.users).replace('.', '_')}"
            rows, users, tables = generate(server, template, size, args.users)
            runs = {name: [] for name, _, _, _ in variants}
            for run in range(args.runs):
                for name, build, settings, n in variants[run % len(variants):] + variants[:run % len(variants)]:
                    runs[name].append(one_run(server, template, tables, build, settings, n))
            psql(server, "-c", f"DROP DATABASE IF EXISTS {template}")
            for name, _, _, _ in variants:
                upgrade = statistics.median(r[0] for r in runs[name])
                bulk = statistics.median(r[1] for r in runs[name])
                rss = statistics.median(r[2] for r in runs[name]) / 1024
                exponent = ""
                if name in before:
                    exponent = f"{math.log(upgrade / before[name][1]) / math.log(rows / before[name][0]):.2f}"
                before[name] = (rows, upgrade)
                cells = ([name] if named else []) + [
                    str(rows), str(users), f"{upgrade:.2f}", f"{bulk:.2f}", f"{upgrade / bulk:.1f}", f"{rss:.0f}",
                    exponent]
                print("| " + " | ".join(cells) + " |", flush=True)
    finally:
        if cluster:
            subprocess.run([os.path.join(ROOT, "scripts", "pg-cluster.sh"), "stop", cluster], check=False)


if __name__ == "__main__":
    main()
