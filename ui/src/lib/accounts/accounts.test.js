import { beforeEach, describe, expect, it } from 'vitest';
import { stubWindow } from '../test-window.js';
import { setLanguageChoice } from '../i18n/i18n.svelte.js';
import { NICK_PATTERN, isReservedNick } from './players.js';
import { AccountsScreen, FALLBACK_NICK, accountRows, randomNick } from './accounts.svelte.js';

// A random source that plays back the given numbers, then repeats the last one.
const seq = (...xs) => {
  let i = 0;
  return () => xs[Math.min(i++, xs.length - 1)];
};
const MS = { uuid: 'u1', name: 'Alex', kind: 'microsoft' };
const ELY = { uuid: 'u2', name: 'Elf', kind: 'ely' };

describe('accounts rows and nicks', () => {
  it('lists accounts before nicks and marks the one played as', () => {
    const cases = [
      { s: { nicks: ['Steve', 'Bob'], selectedNick: 'Bob', selectedAccount: null }, active: ['nick:Bob'] },
      { s: { nicks: ['Steve', 'Bob'], selectedNick: 'Bob', selectedAccount: 'u2' }, active: ['acc:u2'] },
      { s: { nicks: ['Steve'], selectedNick: 'Steve', selectedAccount: 'gone' }, active: [] }
    ];
    for (const c of cases) {
      const rows = accountRows(c.s, [MS, ELY]);
      expect(rows.map((r) => r.key + '/' + r.kind)).toEqual(['acc:u1/microsoft', 'acc:u2/ely', ...c.s.nicks.map((n) => 'nick:' + n + '/offline')]);
      expect(rows.filter((r) => r.active).map((r) => r.key)).toEqual(c.active);
    }
    expect(accountRows(null, [MS]).map((r) => r.key)).toEqual(['acc:u1']);
  });

  it('makes nicks from the word lists, with the fallback when nothing fits', () => {
    expect(randomNick(seq(0, 0.1, 0))).toBe('RedFox');
    expect(randomNick(seq(0.999, 0.7, 0.999))).toBe('Maple_Ladybug');
    for (let i = 0; i < 200; i++) expect(randomNick()).toMatch(NICK_PATTERN);
    // "Silver_Hedgehog" is 15 letters; a longer pair cannot come out of these lists, so the
    // fallback is reached only by a source that never gives a valid pair: none here.
    expect(FALLBACK_NICK).toMatch(NICK_PATTERN);
  });
});

describe('accounts screen', () => {
  let stub;
  let stored;
  let events;
  let wentHome;
  const screen = (rand) => new AccountsScreen({ rand, goHome: () => wentHome++ });

  beforeEach(() => {
    setLanguageChoice('ru');
    stub = stubWindow();
    stored = { nicks: ['Steve', 'Bob'], selectedNick: 'Bob', selectedAccount: null, memoryMb: 4096 };
    events = 0;
    wentHome = 0;
    window.addEventListener('vorn-home-persist-updated', () => events++);
    stub
      .on('home_load', () => structuredClone(stored))
      .on('home_save', (a) => ((stored = a.state), null))
      .on('accounts_list', [MS]);
  });

  it('adds, selects and removes nicks in the stored settings', async () => {
    const s = screen();
    await s.open();
    const cases = [
      { act: () => ((s.nickInput = ' Steve '), s.addNick()), want: { nicks: ['Steve', 'Bob'], selectedNick: 'Steve', selectedAccount: null } },
      { act: () => s.choose(s.rows[0]), want: { nicks: ['Steve', 'Bob'], selectedNick: 'Steve', selectedAccount: 'u1' } },
      { act: () => ((s.nickInput = 'New_1'), s.addNick()), want: { nicks: ['Steve', 'Bob', 'New_1'], selectedNick: 'New_1', selectedAccount: null } },
      { act: () => s.remove(s.rows.find((r) => r.name === 'New_1')), want: { nicks: ['Steve', 'Bob'], selectedNick: 'Steve', selectedAccount: null } },
      { act: () => s.remove(s.rows.find((r) => r.name === 'Bob')), want: { nicks: ['Steve'], selectedNick: 'Steve', selectedAccount: null } },
      { act: () => s.remove(s.rows.find((r) => r.name === 'Steve')), want: { nicks: [], selectedNick: null, selectedAccount: null } }
    ];
    for (const c of cases) {
      await c.act();
      const { nicks, selectedNick, selectedAccount, memoryMb } = stored;
      expect({ nicks, selectedNick, selectedAccount }).toEqual(c.want);
      expect(memoryMb).toBe(4096);
      expect(s.settings.nicks).toEqual(c.want.nicks);
    }
    expect(s.errorLine).toBe(null);
    expect(wentHome).toBe(0);
  });

  it('refuses a nick that breaks the rule or is reserved; the unsure path goes home only with a free one', async () => {
    const s = screen();
    await s.open();
    const cases = [
      { nick: 'ab', goHome: false, error: 'Ник: от 3 до 16 символов — латиница, цифры и _.', home: 0 },
      { nick: 'кирилл', goHome: true, error: 'Ник: от 3 до 16 символов — латиница, цифры и _.', home: 0 },
      { nick: 'KoKoKo', goHome: true, error: 'Этот ник занят — выбери другой.', home: 0 },
      { nick: 'Fresh_Nick', goHome: true, error: null, home: 1 }
    ];
    for (const c of cases) {
      s.nickInput = c.nick;
      await s.addNick(c.goHome);
      expect([s.errorLine, wentHome], c.nick).toEqual([c.error, c.home]);
    }
    expect(stored.nicks).toEqual(['Steve', 'Bob', 'Fresh_Nick']);
  });

  it('tells locked accounts from no accounts, and shows them once the key is back', async () => {
    const cases = [
      { answer: { error: 'Аккаунты заперты: ключ к файлу аккаунтов сейчас недоступен' }, locked: true, accounts: [] },
      { answer: [], locked: false, accounts: [] },
      { answer: [MS], locked: false, accounts: [MS] }
    ];
    const s = screen();
    for (const c of cases) {
      stub.on('accounts_list', c.answer);
      await s.open();
      expect({ locked: s.locked, accounts: s.accounts }).toEqual({ locked: c.locked, accounts: c.accounts });
      // The offline nicks stay choosable either way.
      expect(s.rows.filter((r) => r.kind === 'offline').map((r) => r.name)).toEqual(['Steve', 'Bob']);
    }
  });

  it('a choice writes only its own fields over what other views saved meanwhile', async () => {
    const s = screen();
    await s.open();
    // The settings dialog saves the memory, then a sign-in finishing elsewhere adds a nick.
    stored = { ...stored, memoryMb: 8192, nicks: ['Steve', 'Bob', 'Late'] };
    await s.choose(s.rows[0]);
    expect([stored.memoryMb, stored.selectedAccount, stored.nicks]).toEqual([8192, 'u1', ['Steve', 'Bob', 'Late']]);
  });

  it('a failed save keeps the view, shows the error and tells no other view', async () => {
    const s = screen();
    await s.open();
    const before = events;
    stub.on('home_save', { error: 'Не удалось сохранить настройки' });
    await s.choose(s.rows[0]);
    expect([s.settings.selectedAccount, s.errorLine, events - before]).toEqual(['u1', 'Не удалось сохранить настройки', 0]);
  });

  it('signs in to Microsoft with the page texts; a cancelled sign-in says nothing', async () => {
    setLanguageChoice('en');
    const s = screen();
    await s.open();
    const login = stub.defer('accounts_login');
    stub.on('accounts_login_cancel', null);
    const running = s.signInMicrosoft();
    expect(s.msWaiting).toBe(true);
    s.cancelMicrosoft();
    login.reject(new Error('Вход отменён.'));
    await running;
    expect([s.msWaiting, s.errorLine]).toEqual([false, null]);
    const page = stub.calls.find((c) => c.cmd === 'accounts_login').args.page;
    expect(page.lang).toBe('en-US');
    expect(page.okTitle).toBe("You're in!");
    expect(Object.keys(page)).toEqual(['lang', 'okTitle', 'okText', 'okPixel', 'failTitle', 'failText', 'failPixel', 'close']);
    stub.on('accounts_login', { error: 'Не удалось открыть браузер: нет' });
    await s.signInMicrosoft();
    expect(s.errorLine).toBe("Couldn't open the browser");
  });

  it('asks for the one-time code on two-factor, sends it, then empties the form', async () => {
    const s = screen();
    await s.open();
    stub.on('accounts_ely_login', { error: 'ELY_TWO_FACTOR' });
    s.elyLogin = ' elf ';
    s.elyPassword = ' pw ';
    await s.signInEly();
    expect([s.codeShown, s.errorLine, s.elyLogin, s.elyPassword]).toEqual([true, 'У аккаунта включена двухфакторка — введи код из приложения.', ' elf ', ' pw ']);
    expect(stub.calls.at(-1).args).toEqual({ username: ' elf ', password: ' pw ', totp: null });
    stub.on('accounts_ely_login', { uuid: 'u2', name: 'Elf' }).on('accounts_list', [MS, ELY]);
    s.elyCode = '123456';
    await s.signInEly();
    expect(stub.calls.find((c) => c.cmd === 'accounts_ely_login' && c.args.totp).args.totp).toBe('123456');
    expect([s.codeShown, s.elyLogin, s.elyPassword, s.elyCode, s.errorLine]).toEqual([false, '', '', '', null]);
    expect(s.rows.map((r) => r.key)).toContain('acc:u2');
    // A blank name or an empty password never goes out.
    s.elyLogin = '   ';
    s.elyPassword = 'x';
    expect(s.elyReady).toBe(false);
  });

  it('the dice puts in the example nick, then always a different one', async () => {
    const s = screen(seq(0, 0.1, 0, 0, 0.1, 0, 0.05, 0.1, 0));
    expect(s.exampleNick).toBe('RedFox');
    s.dice();
    expect(s.nickInput).toBe('RedFox');
    s.dice();
    expect(s.nickInput).toBe('BlueFox');
  });

  it('removes an account through the launcher and reloads the list', async () => {
    const s = screen();
    await s.open();
    stub.on('accounts_remove', () => {
      stub.on('accounts_list', []);
      return null;
    });
    await s.remove(s.rows[0]);
    expect(stub.calls.find((c) => c.cmd === 'accounts_remove').args).toEqual({ uuid: 'u1' });
    expect(s.rows.map((r) => r.key)).toEqual(['nick:Steve', 'nick:Bob']);
  });
});

describe('nicks', () => {
  const cases = [
    ['abc', true],
    ['ab', false],
    ['a'.repeat(16), true],
    ['a'.repeat(17), false],
    ['Steve_2', true],
    ['Стив', false],
    ['a-b', false]
  ];
  for (const [nick, ok] of cases) it(nick, () => expect(NICK_PATTERN.test(nick)).toBe(ok));
  it('knows the maker handles in any case', () => {
    expect(isReservedNick('  K7KOK7 ')).toBe(true);
    expect(isReservedNick('k7k7')).toBe(false);
  });
});
