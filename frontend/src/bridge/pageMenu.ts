// The application menu as the browser shell hands it to the page (the
// desktop shell draws it natively and answers none of these).
import { call } from './runtime';

export interface PageMenuItem {
  label?: string;
  accelerator?: string; // key pressed with Control (or Command)
  quits?: boolean;
  separator?: boolean;
}

export interface PageMenuModel {
  title: string;
  items: PageMenuItem[];
}

export const PageMenu = {
  Items: () => call<PageMenuModel>('shell.Menu.Items'),
  Activate: (index: number) => call<void>('shell.Menu.Activate', index),
};
