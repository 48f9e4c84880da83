export const APP_TITLE = 'DE Radarede';
