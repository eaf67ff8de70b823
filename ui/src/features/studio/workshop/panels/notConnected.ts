import toast from "react-hot-toast";

// A button whose target the workshop does not have yet says so instead of doing nothing.
export function notConnected(what: string): void {
  toast(`${what} henüz bu sürümde bağlı değil.`, { icon: "ℹ️" });
}
