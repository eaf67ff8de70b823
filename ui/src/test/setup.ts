import { cleanup, configure } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { afterEach, expect } from "vitest";

// The suites share the machine with the native and browser runs: waiting for an element may
// take longer than the library's one second on a loaded core.
configure({ asyncUtilTimeout: 10_000 });

// Animations finish at once, so exit transitions do not keep elements around.
MotionGlobalConfig.skipAnimations = true;

afterEach(() => {
  if (typeof document !== "undefined") cleanup();
});

// The suites rely on the pinned zone; fail loudly when it did not take.
expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe("Europe/Istanbul");
