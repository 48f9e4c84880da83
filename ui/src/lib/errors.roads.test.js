// Every failure text the back end builds on the roads a player walks most (installing a version
// with its libraries, assets and Java, launching, installing a modpack, searching the catalogue
// and reading its pages, installing and updating catalogue content, finding and playing a server,
// signing in, importing) has a row of the error table, so it reaches the
// player in the interface's language. The texts are read from the back end's sources, so a text
// added there later without a row fails here, naming the file, the line and the text.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { HOLE, failureTexts, readSources } from '../../tests/backend-texts.js';
import { matchError } from './errors.js';

const SRC = fileURLToPath(new URL('../../../src/', import.meta.url));

// The roads: whole folders, or single files of a folder whose other files serve other screens.
const ROADS = [
  'launcher/versions/',
  'launcher/install/',
  'launcher/java/',
  'launcher/loaders/',
  'launcher/launch/instance_launch.cpp',
  'launcher/launch/vanilla_launch.cpp',
  'launcher/launch/launch_args.cpp',
  'launcher/launch/launch_sign_in.cpp',
  'launcher/modpacks/modpack.cpp',
  'launcher/modpacks/modpack_format.cpp',
  'launcher/content/catalog_query.cpp',
  'launcher/content/catalog_text.cpp',
  'launcher/content/content_catalog.cpp',
  'launcher/content/content_deps.cpp',
  'launcher/content/content_loader.cpp',
  'launcher/content/content_updates.cpp',
  'launcher/content/content_updates_apply.cpp',
  'launcher/content/loader_upgrade.cpp',
  'launcher/content/modrinth.cpp',
  'launcher/content/project_page.cpp',
  'launcher/content/server_catalog.cpp',
  'launcher/instances/nbt.cpp',
  'launcher/accounts/msa.cpp',
  'launcher/accounts/msa_sign_in.cpp',
  'launcher/accounts/ely.cpp',
  'launcher/accounts/account_vault.cpp',
  'launcher/accounts/accounts_file.cpp',
  'launcher/import/',
  'launcher/commands/install_commands.cpp',
  'launcher/commands/versions_commands.cpp',
  'launcher/commands/java_commands.cpp',
  'launcher/commands/launch_commands.cpp',
  'launcher/commands/modpack_commands.cpp',
  'launcher/commands/content_commands.cpp',
  'launcher/commands/servers_commands.cpp',
  'launcher/commands/account_commands.cpp',
  'launcher/commands/import_commands.cpp',
  'core/download.cpp',
  'core/http.cpp'
];

// Texts no player meets as a failure: the interface's own malformed calls (argument errors of the
// command table) and the coded answers that their screens recognise by form.
const NOT_SHOWN = [/^(?:invalid (?:type|value|args)|missing field|unknown variant)/, /^QV_BAD_LAUNCH_ARGS:/, /^ELY_TWO_FACTOR$/, /^storage:/];

// What a value the source does not spell out may be: a name, a path in a pack, an address, a
// loader, a version, a status text.
const FILLS = ['x', 'mods/x.jar', 'https://host.example/a/x.jar', 'Forge', '1.20.1', 'HTTP 503'];

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? walk(path) : /\.(cpp|h)$/.test(name) ? [path] : [];
  });
}

const files = walk(SRC).map((path) => ({ path: relative(SRC, path), text: readFileSync(path, 'utf8') }));
const known = readSources(files);
const onRoad = (path) => ROADS.some((r) => (r.endsWith('/') ? path.startsWith(r) : path === r));
const collected = files
  .filter((f) => onRoad(f.path))
  .flatMap((f) => failureTexts(f.text, known).map((s) => ({ ...s, where: f.path + ':' + s.line })))
  // A text that only passes a cause on, with nothing worded of its own, is not a text of its own.
  .filter((s) => /\p{L}{2}/u.test(s.text.split(HOLE).join(' ')))
  .filter((s) => !NOT_SHOWN.some((re) => re.test(s.text.replaceAll(HOLE, 'x'))));

describe('the back end\'s failure texts on the main roads', () => {
  it('are found in the sources', () => {
    const texts = collected.map((s) => s.text.replaceAll(HOLE, 'x'));
    // One from each kind of source: a plain literal, a named constant, a text-building helper
    // and a download batch's own wording.
    for (const sample of [
      'Не выбрана версия',
      'Не получилось зашифровать аккаунты',
      'Файл версии x повреждён — установи версию заново',
      'Не скачался файл настройки журнала игры «x» (x для x). Этот файл закрывает в игре уязвимость Log4Shell, без него игру не запускаю.'
    ])
      expect(texts, sample).toContain(sample);
  });

  // Each way of filling the holes of a sample (at most three of them are tried).
  const fillings = (text) => {
    let out = [text];
    for (let hole = 0; hole < 3 && out[0].includes(HOLE); hole++) out = out.flatMap((t) => FILLS.map((f) => t.replace(HOLE, f)));
    return out.map((t) => t.replaceAll(HOLE, 'x'));
  };

  it('each have a row of the error table', () => {
    const missing = collected
      .filter((s) => !fillings(s.text).some((text) => matchError(text)))
      .map((s) => `${s.where}: ${s.text.replaceAll(HOLE, '…')}`);
    expect(missing, 'back-end texts without a row in error_patterns.json').toEqual([]);
  });
});
