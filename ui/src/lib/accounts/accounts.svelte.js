// The accounts screen: who the player can play as, and the four ways to add someone. The choice
// lives in the launcher settings, which every other view reads through the home store.
import { errorText, hasShell, logUi } from '../bridge.js';
import { describeError, reportFailure } from '../errors.js';
import { localeTag, translate } from '../i18n/i18n.svelte.js';
import { HOME_PERSIST_EVENT, createLauncherScreen, savePersist } from '../gateway.js';
import { AccountsApi } from './api.js';
import { NICK_PATTERN, isReservedNick } from './players.js';

export const COLOURS = ['Red', 'Blue', 'Green', 'Gold', 'Pink', 'Mint', 'Ruby', 'Teal', 'Lime', 'Plum', 'Amber', 'Coral', 'Ivory', 'Jade', 'Lemon', 'Peach', 'Sky', 'Snow', 'Sunny', 'Berry', 'Cocoa', 'Cherry', 'Honey', 'Olive', 'Pearl', 'Silver', 'Violet', 'Copper', 'Frost', 'Maple'];
export const ANIMALS = ['Fox', 'Cat', 'Owl', 'Bear', 'Panda', 'Otter', 'Bunny', 'Kitten', 'Puppy', 'Duck', 'Frog', 'Koala', 'Lynx', 'Wolf', 'Seal', 'Hedgehog', 'Turtle', 'Dolphin', 'Penguin', 'Squirrel', 'Llama', 'Moose', 'Deer', 'Badger', 'Beaver', 'Mole', 'Lion', 'Tiger', 'Whale', 'Axolotl', 'Parrot', 'Robin', 'Hamster', 'Raccoon', 'Zebra', 'Pony', 'Ferret', 'Chick', 'Bee', 'Ladybug'];
export const FALLBACK_NICK = 'Teal_Otter';
export const SIGN_IN_CANCELLED = 'Вход отменён.';
export const ELY_TWO_FACTOR = 'ELY_TWO_FACTOR';
export const STORE_URL = 'https://www.minecraft.net/store/minecraft-java-bedrock-edition-pc';
export const ELY_REGISTER_URL = 'https://account.ely.by/register';
const AUTH_PAGE_KEYS = ['okTitle', 'okText', 'okPixel', 'failTitle', 'failText', 'failPixel', 'close'];

const pick = (list, rand) => list[Math.min(list.length - 1, Math.floor(rand() * list.length))];

export function randomNick(rand = Math.random) {
  for (let i = 0; i < 30; i++) {
    const colour = pick(COLOURS, rand);
    const joint = rand() < 0.6 ? '' : '_';
    const nick = colour + joint + pick(ANIMALS, rand);
    if (NICK_PATTERN.test(nick)) return nick;
  }
  return FALLBACK_NICK;
}

/**
 * The stored accounts. The list fails only when the account file's key cannot be had now (the
 * system keyring is locked or away): the accounts are there but locked, not missing.
 */
export async function loadAccountList() {
  if (!hasShell()) return { accounts: [], locked: false };
  try {
    const list = await AccountsApi.list();
    return { accounts: Array.isArray(list) ? list : [], locked: false };
  } catch {
    return { accounts: [], locked: true };
  }
}

/** Stored accounts first, in their order, then the offline nicks. */
export function accountRows(settings, accounts) {
  const rows = (accounts ?? []).map((a) => ({
    key: 'acc:' + a.uuid,
    name: a.name,
    kind: a.kind === 'ely' ? 'ely' : 'microsoft',
    uuid: a.uuid,
    active: !!settings?.selectedAccount && settings.selectedAccount === a.uuid
  }));
  if (settings)
    for (const nick of settings.nicks ?? [])
      rows.push({ key: 'nick:' + nick, name: nick, kind: 'offline', active: !settings.selectedAccount && settings.selectedNick === nick });
  return rows;
}

export function addNickPatch(settings, nick) {
  const nicks = settings.nicks ?? [];
  return { nicks: nicks.includes(nick) ? [...nicks] : [...nicks, nick], selectedNick: nick, selectedAccount: null };
}

export function removeNickPatch(settings, nick) {
  const nicks = (settings.nicks ?? []).filter((n) => n !== nick);
  const selectedNick = settings.selectedNick === nick ? (nicks[0] ?? null) : (settings.selectedNick ?? null);
  return { nicks, selectedNick };
}

export function authPageText() {
  const page = { lang: localeTag() };
  for (const k of AUTH_PAGE_KEYS) page[k] = translate('authPage.' + k);
  return page;
}

export class AccountsScreen {
  settings = $state.raw(null);
  accounts = $state.raw([]);
  locked = $state(false);
  errorLine = $state(null);
  // The back end's own text behind the error line, while the line still shows that failure.
  #detail = $state(null);
  #detailFor = $state(null);
  msWaiting = $state(false);
  nickInput = $state('');
  aboutOpen = $state(false);
  method = $state('ms');
  elyLogin = $state('');
  elyPassword = $state('');
  elyCode = $state('');
  codeShown = $state(false);
  elyBusy = $state(false);

  constructor({ rand = Math.random, goHome = () => {} } = {}) {
    this.rand = rand;
    this.goHome = goHome;
    this.screen = createLauncherScreen();
    this.exampleNick = randomNick(rand);
  }

  get rows() {
    return accountRows(this.settings, this.accounts);
  }
  get hasMicrosoft() {
    return this.accounts.some((a) => a.kind !== 'ely');
  }
  get nickValid() {
    return NICK_PATTERN.test(this.nickInput.trim());
  }
  get elyReady() {
    return !this.elyBusy && this.elyLogin.trim() !== '' && this.elyPassword !== '';
  }

  get errorDetail() {
    return this.errorLine !== null && this.errorLine === this.#detailFor ? this.#detail : null;
  }

  #fail(e, what = null) {
    const { text, detail } = what ? reportFailure(what, e) : describeError(e);
    this.errorLine = text;
    this.#detailFor = text;
    this.#detail = detail;
  }

  async reload() {
    this.settings = await this.screen.loadPersist();
    const list = await loadAccountList();
    this.accounts = list.accounts;
    this.locked = list.locked;
    fireHomeEvent();
  }

  async open() {
    try {
      await this.reload();
    } catch (e) {
      this.#fail(e);
    }
  }

  // The view follows at once; the stored record gets only the patch, so a field that another
  // view or a finished sign-in saved meanwhile is not written back with this screen's old copy.
  async saveSettings(patch) {
    if (!this.settings) return;
    this.settings = { ...this.settings, ...patch };
    try {
      await savePersist(patch);
    } catch (e) {
      this.#fail(e);
    }
  }

  choose(row) {
    if (row.kind === 'offline') return this.saveSettings({ selectedNick: row.name, selectedAccount: null });
    return this.saveSettings({ selectedAccount: row.uuid });
  }

  async remove(row) {
    if (row.kind === 'offline') {
      if (!this.settings) return;
      return this.saveSettings(removeNickPatch(this.settings, row.name));
    }
    this.errorLine = null;
    try {
      await AccountsApi.remove(row.uuid);
      logUi('Аккаунты: вышел из аккаунта ' + row.name);
      await this.reload();
    } catch (e) {
      this.#fail(e);
    }
  }

  async signInMicrosoft() {
    if (this.msWaiting) return;
    this.errorLine = null;
    this.msWaiting = true;
    try {
      await AccountsApi.login(authPageText());
      await this.reload();
    } catch (e) {
      if (errorText(e) !== SIGN_IN_CANCELLED) this.#fail(e, 'Аккаунты: вход через Microsoft не получился');
    } finally {
      this.msWaiting = false;
    }
  }

  cancelMicrosoft() {
    if (!this.msWaiting) return;
    AccountsApi.cancelLogin().catch(() => {});
  }

  async signInEly() {
    if (!this.elyReady) return;
    this.errorLine = null;
    this.elyBusy = true;
    try {
      await AccountsApi.elyLogin(this.elyLogin, this.elyPassword, this.codeShown ? this.elyCode : null);
      this.elyLogin = '';
      this.elyPassword = '';
      this.elyCode = '';
      this.codeShown = false;
      await this.reload();
    } catch (e) {
      if (errorText(e) === ELY_TWO_FACTOR) {
        this.codeShown = true;
        this.errorLine = translate('accounts.ely.needCode');
      } else this.#fail(e, 'Аккаунты: вход в Ely.by не получился');
    } finally {
      this.elyBusy = false;
    }
  }

  async addNick(goHome = false) {
    const nick = this.nickInput.trim();
    if (!this.settings || !NICK_PATTERN.test(nick)) {
      this.errorLine = translate('accounts.nickRule');
      return;
    }
    if (isReservedNick(nick)) {
      this.errorLine = translate('accounts.nickTaken');
      return;
    }
    this.errorLine = null;
    this.nickInput = '';
    await this.saveSettings(addNickPatch(this.settings, nick));
    if (goHome && this.errorLine === null) this.goHome();
  }

  dice() {
    this.errorLine = null;
    const current = this.nickInput.trim();
    if (!current) {
      this.nickInput = this.exampleNick;
      return;
    }
    let next = randomNick(this.rand);
    // The fallback may be all a broken random source gives; stop rather than spin.
    for (let i = 0; i < 100 && next === this.nickInput; i++) next = randomNick(this.rand);
    if (next !== this.nickInput) this.nickInput = next;
  }

  chooseMethod(m) {
    this.method = this.method === m ? null : m;
  }
}

function fireHomeEvent() {
  if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(HOME_PERSIST_EVENT));
}
