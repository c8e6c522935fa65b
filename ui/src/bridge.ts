// The page's only way to the application: back-end commands and window services, both carried
// by WebKit script message handlers that answer with a promise. Errors arrive as one text,
// which the page shows unchanged.

import { BusyTracker } from "./busy";

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
  }
}

/** A failed command or service call; `message` is the error text exactly as the back end wrote it. */
export class CommandError extends Error {
  override name = "CommandError";
}

/** The text to show for any failure: the back end's text, pdf.js's message, or the value itself. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

function handler(name: string): MessageHandler {
  const found = window.webkit?.messageHandlers?.[name];
  if (!found) throw new CommandError("The application's back end is not available");
  return found;
}

async function post<T>(name: string, message: unknown): Promise<T> {
  try {
    return (await handler(name).postMessage(message)) as T;
  } catch (error) {
    throw error instanceof CommandError ? error : new CommandError(errorText(error));
  }
}

/** Commands in flight; the page shows its busy state through `onChange`. */
export const commandsBusy = new BusyTracker((busy) => busyListener(busy));
let busyListener: (busy: boolean) => void = () => {};
export function onBusyChange(listener: (busy: boolean) => void): void {
  busyListener = listener;
}

/** Runs one back-end command with its named arguments. */
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return commandsBusy.track(post<T>("invoke", { name, args }));
}

/**
 * A file's bytes from `read_file_bytes`. The window's bridge sends them as base64 text (quick to
 * pass to the page); the command's own answer, an array of numbers, is taken too.
 */
export function bytesOf(answer: string | number[]): Uint8Array {
  if (typeof answer !== "string") return Uint8Array.from(answer);
  const fromBase64 = (Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array }).fromBase64;
  if (typeof fromBase64 === "function") return fromBase64(answer);
  const binary = atob(answer);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

/** Window and desktop services of the host. */
export const shell = {
  setTitle: (title: string) => post<null>("shell", { op: "set_title", title }),
  /** Asks the window to close; the request comes back through `closeRequested` like any other. */
  close: () => post<null>("shell", { op: "close" }),
  /** The document named on the command line, once; null afterwards. */
  startFile: () => post<string | null>("shell", { op: "start_file" }),
  /** Opens mailto:, tel:, http: and https: addresses in the default browser; nothing else. */
  openUrl: (url: string) => post<null>("shell", { op: "open_url", url }),
  openDialog: (filters: FileFilter[]) => post<string | null>("shell", { op: "open_dialog", filters }),
  saveDialog: (filters: FileFilter[], defaultPath: string) =>
    post<string | null>("shell", { op: "save_dialog", filters, defaultPath }),
};
