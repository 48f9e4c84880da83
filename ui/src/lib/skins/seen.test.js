import { describe, expect, it } from 'vitest';
import { attachEventSink } from '../bridge.js';
import { onSeenChange, windowHidden } from './seen.js';

describe('window seen', () => {
  it('follows the shell: a covered or minimised window counts as hidden until it shows again', () => {
    const win = {};
    globalThis.window = win;
    attachEventSink(win);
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
