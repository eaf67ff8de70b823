// @vitest-environment node
// The cook console against the local service: a user outside the project's team is refused
// the job description, and the console ends in that refusal without starting the kitchen.
import { describe, expect, it, vi } from "vitest";
import { createClient } from "../../platform/index.ts";
import { FakeBridge } from "../../test/fakeBridge.ts";
import { SEED_TOKENS, serviceClient, withFakeService } from "../../test/fakeService.ts";
import type { PatchType, StartDeps } from "./cookConsole.ts";
import { createCookConsoleStore } from "./cookConsoleStore.ts";

const REFUSAL =
  "Bu projenin paketlerini yalnızca proje ekibinin üyeleri ve yöneticiler hazırlayabilir.";

const svc = withFakeService();

async function cook(user: keyof typeof SEED_TOKENS, patchType: PatchType) {
  const { client } = serviceClient(svc, SEED_TOKENS[user]);
  const invoke = vi.fn(async () => null);
  const deps: StartDeps = {
    get: client.get,
    post: client.post,
    invoke: invoke as StartDeps["invoke"],
    apiUrl: `${svc.api}/api`,
  };
  const bridge = createClient(() => new FakeBridge());
  const store = createCookConsoleStore(
    (event, handler) => bridge.listen(event, handler),
    () => 0,
  );
  const name = patchType === "MERGE" ? "Hotfix Birleştirme İşlemi" : "1.1.0";
  await store
    .getState()
    .open({ projectId: 501, targetVersionId: 12, targetVersionName: name, patchType }, "x");
  await store.getState().start(deps);
  return { console: store.getState().console, invoke };
}

describe("a user outside the project's team", () => {
  it.each<PatchType>(["VERSION_UPGRADE", "MANDATORY_FIX", "MERGE"])(
    "sees the service's refusal of a %s job and no kitchen starts",
    async (patchType) => {
      const { console: c, invoke } = await cook("yeni", patchType);
      expect(c.state).toBe("ERROR");
      expect(c.errorText).toBe(REFUSAL);
      expect(c.lines.at(-1)).toMatchObject({ text: `Hata: ${REFUSAL}`, type: "error" });
      expect(invoke).not.toHaveBeenCalled();
    },
  );

  it("while a member of the team gets the job handed to the kitchen", async () => {
    const { console: c, invoke } = await cook("demo", "MERGE");
    expect(c.state).toBe("COOKING");
    expect(invoke).toHaveBeenCalledWith(
      "kavrin_hotfix_merge_processor",
      expect.objectContaining({ projectId: 501, targetVersionId: 12 }),
    );
  });
});
