// The interface builds and tests on the oldest Node.js its package allows (Debian 12's own):
// every package in the lock file must allow that version too.
import { readFileSync } from 'node:fs';
import semver from 'semver';
import { expect, it } from 'vitest';

const read = (name) => JSON.parse(readFileSync(new URL('../' + name, import.meta.url), 'utf8'));

it('every locked package allows the oldest Node.js the interface supports', () => {
  const oldest = semver.minVersion(read('package.json').engines.node).version;
  const refusing = Object.entries(read('package-lock.json').packages)
    .filter(([, p]) => p.engines?.node && !semver.satisfies(oldest, p.engines.node))
    .map(([path, p]) => `${path.replace(/^node_modules\//, '')}@${p.version} needs Node ${p.engines.node}`);
  expect(refusing).toEqual([]);
});
