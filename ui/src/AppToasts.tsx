// The program's one toast area: the frame's toaster, and the workshop's row in its title bar
// while the workshop is open (its free part holds no control). Both stay mounted: the toasts
// keep their times across the switch.
import { FrameToaster, TOAST_OPTIONS } from "./features/frame/FrameToaster.tsx";
import { WorkshopToasts } from "./features/studio/workshop/WorkshopToasts.tsx";
import { useStudioStore } from "./stores/studio.ts";

export function AppToasts() {
  const isWorkshopMode = useStudioStore((s) => s.isWorkshopMode);
  return (
    <>
      <FrameToaster drawnByWorkshop={isWorkshopMode} />
      <WorkshopToasts toastOptions={TOAST_OPTIONS} shown={isWorkshopMode} />
    </>
  );
}
