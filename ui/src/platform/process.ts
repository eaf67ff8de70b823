// Ends the program and starts it again (after an update was installed).
import { updater } from "./updater.ts";

export const relaunch = (): Promise<void> => updater.relaunch();
