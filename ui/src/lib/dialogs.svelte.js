// Page-wide dialog and request stores: the dialogs the root layout opens for any screen, and the
// tray's request to play a row.
export const SettingsDialog = $state({ open: false, tab: 'look' });

export function openSettings(tab = 'look') {
  SettingsDialog.tab = tab;
  SettingsDialog.open = true;
}

export function closeSettings() {
  SettingsDialog.open = false;
}

export const TrayPlayRequest = $state({ rowId: null });
export const VersionPickerOpen = $state({ open: false });
