// The kitchen's console for this modal: which version it cooks, and whether it is open or busy.
import { useState } from "react";
import type { PatchType } from "./cookConsole.ts";
import { useCookConsole } from "./cookConsoleStore.ts";

export interface CookTarget {
  open: boolean;
  versionId: number;
  versionName: string;
  patchType: PatchType;
}

export function useCookTarget() {
  const [cook, setCook] = useState<CookTarget>({
    open: false,
    versionId: 0,
    versionName: "",
    patchType: "MANDATORY_FIX",
  });
  const running = useCookConsole((s) => s.running);
  const jobVersion = useCookConsole((s) => s.target?.targetVersionId ?? null);
  return {
    cook,
    running,
    busy: cook.open || running,
    // A running job keeps its own version marked, also when the console opens again.
    cookingVersionId: running ? jobVersion : cook.open ? cook.versionId : null,
    openCook: (versionId: number, versionName: string, patchType: PatchType) =>
      setCook({ open: true, versionId, versionName, patchType }),
    reopen: () => setCook((c) => ({ ...c, open: true })),
    close: () => setCook((c) => ({ ...c, open: false })),
  };
}
