import { describe, expect, it } from 'vitest';

describe('window seen', () => {
  it('follows the shell: a covered or minimised window counts as hidden until it shows again', async () => {
    const win = {};
    globalThis.window = win;
    const { attachEventSink } = await import('../bridge.js');
    attachEventSink(win);
    const { windowHidden, onSeenChange } = await import('./seen.js');
    const heard = [];
    const stop = onSeenChange(() => heard.push(windowHidden()));
    expect(windowHidden()).toBe(false);
    win.__vornEvent('window-visibility', { visible: false });
    expect(windowHidden()).toBe(true);
    win.__vornEvent('window-visibility', { visible: true });
    expect(windowHidden()).toBe(false);
    stop();
    win.__vornEvent('window-visibility', { visible: false });
    expect(heard).toEqual([true, false]);
    delete globalThis.window;
  });
});
