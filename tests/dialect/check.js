#!/usr/bin/env node
// Parses every native-dialect statement that the library holds with a PL/SQL grammar: each install step
// expanded for a native connection, both package texts, and every statement of the upgrade chain.
//
//   node check.js TOOL LIBRARY
//
// The grammar has gaps of its own. Each is listed below with the smallest statement that shows it; the
// check confirms that the grammar still rejects that statement, so an entry that is no longer needed is
// reported instead of silently hiding real faults.
'use strict';
const { execFileSync } = require('child_process');
const { antlr4tsSQL, SQLDialect } = require('antlr4ts-sql');

const GAPS = [
  {
    name: 'revoke',
    why: 'the parser has no rule for REVOKE at all (the lexer knows the word)',
    example: 'revoke select on T from U;',
    covers: (s) => /^revoke\s/i.test(s),
  },
  {
    name: 'drop-table-cascade-constraints',
    why: 'after DROP TABLE name the grammar accepts only PURGE, not CASCADE CONSTRAINTS',
    example: 'drop table T cascade constraints;',
    covers: (s) => /^drop\s+table\s+\w+\s+cascade\s+constraints;$/i.test(s),
  },
];

const parser = new antlr4tsSQL(SQLDialect.PLSQL);

function syntaxErrors(text) {
  const errors = [];
  const listener = {
    syntaxError: (_r, _s, line, col, msg) => errors.push(`${line}:${col} ${msg.slice(0, 160)}`),
  };
  const tokens = parser.getTokens(text, [listener]);
  const p = parser.getParser(tokens, [listener]);
  p.sql_script();
  return errors;
}

// A statement is terminated for the check unless it already ends in PL/SQL's own semicolon.
function terminated(text) {
  const t = text.replace(/\s+$/, '');
  return t.endsWith(';') ? t : `${t};`;
}

function run(tool, library, args) {
  return execFileSync(tool, ['--library', library, ...args], { encoding: 'utf8', maxBuffer: 64 << 20 });
}

function main() {
  const [tool, library] = process.argv.slice(2);
  if (!tool || !library) {
    console.error('usage: node check.js TOOL LIBRARY');
    process.exit(2);
  }
  const items = [];
  const install = JSON.parse(run(tool, library, ['steps', '--json', '--expand', 'native', '--schema', 'OWNER',
                                                 '--grantee', 'SCOTT']));
  for (const s of install) {
    if (s.class === 'DemoDataScript') continue;  // a file name, not a statement
    items.push({ where: `install step ${s.index} (${s.class} ${s.object})`, text: terminated(s.statement) });
  }
  for (const part of ['spec', 'body']) {
    const text = run(tool, library, ['package', part]);
    if (text.length > 0) items.push({ where: `package ${part}`, text });
  }
  const chain = JSON.parse(run(tool, library, ['steps', '--chain', '--json']));
  for (const s of chain)
    if (s.statement !== null) items.push({ where: `upgrade step ${s.index}`, text: terminated(s.statement) });

  let failed = 0;
  for (const gap of GAPS) {
    if (syntaxErrors(gap.example).length === 0) {
      console.log(`FAIL gap "${gap.name}" is no longer a gap: the grammar accepts ${gap.example}`);
      failed++;
    }
  }
  const allowed = new Map(GAPS.map((g) => [g.name, 0]));
  for (const item of items) {
    const errors = syntaxErrors(item.text);
    if (errors.length === 0) continue;
    const gap = GAPS.find((g) => g.covers(item.text));
    if (gap) {
      allowed.set(gap.name, allowed.get(gap.name) + 1);
      continue;
    }
    failed++;
    console.log(`FAIL ${item.where}: ${errors[0]}\n     ${item.text.slice(0, 300).replace(/\n/g, '\n     ')}`);
  }
  for (const [name, n] of allowed) console.log(`allowed by gap "${name}": ${n} statements`);
  console.log(`${items.length - failed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main();
