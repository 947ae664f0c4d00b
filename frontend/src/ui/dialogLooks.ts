// Frame settings shared by dialogs of one kind, spread into DialogFrame.

// The small message dialogs of the application menu (About, Update): above
// every other dialog, on a lighter, more blurred backdrop.
export const MENU_DIALOG = {
  zIndex: 1600,
  tint: 'rgba(0, 0, 0, 0.55)',
  blur: '8px',
  radius: '16px',
  background: '#141414',
  layout: 'block',
} as const;
