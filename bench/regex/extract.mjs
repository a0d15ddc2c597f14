// The same extraction in node, as a yardstick for bench_regex: decode the page
// from GBK, collect every match of the expression (flags gim) and read both
// groups. Usage: node extract.mjs PAGE_FILE [RUNS]; prints median_ms=...
import { readFileSync } from 'node:fs';

const [pageFile, runsText = '15'] = process.argv.slice(2);
if (!pageFile) {
  console.error('usage: node extract.mjs PAGE_FILE [RUNS]');
  process.exit(2);
}
const runs = Math.max(1, Number.parseInt(runsText, 10));
const bytes = readFileSync(pageFile);
const expression = 'e\'><A href=(.*?) target=zarvo title=".*?(.{1,60}?)">';

function extract() {
  const page = new TextDecoder('gbk').decode(bytes);
  const links = [];
  const names = [];
  for (const match of page.matchAll(new RegExp(expression, 'gim'))) {
    names.push(match[2]);
    links.push(match[1]);
  }
  return names.length;
}

extract(); // warm-up, as in bench_regex
const times = [];
let matches = 0;
for (let i = 0; i < runs; i++) {
  const start = process.hrtime.bigint();
  matches = extract();
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
}
times.sort((a, b) => a - b);
const middle = Math.floor(times.length / 2);
const median = times.length % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
console.log(`median_ms=${median.toFixed(3)} matches=${matches}`);
