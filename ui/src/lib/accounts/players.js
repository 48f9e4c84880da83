// Who a player can be: the offline nick rules and the face of a signed-in account.
export const NICK_PATTERN = /^[a-zA-Z0-9_]{3,16}$/;
export const RESERVED_NICKS = ['k7kok7', 'kokoko', 'k7k7k7'];
export const AVATAR_BASE = 'https://mc-heads.net/avatar/';

export function isReservedNick(nick) {
  return RESERVED_NICKS.includes(String(nick ?? '').trim().toLowerCase());
}

export function avatarUrl(uuid, size = 64) {
  return AVATAR_BASE + uuid + '/' + size;
}
