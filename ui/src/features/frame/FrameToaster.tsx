// The program's one toast area. It sits at the top centre, below the frame's header, or in
// the workshop (which hides the header) side by side inside the workshop's own title bar,
// whose free part holds no control; toasts let every click through besides.
import { Toaster, type DefaultToastOptions } from "react-hot-toast";
import { useStudioStore } from "../../stores/studio.ts";
import { WorkshopToasts } from "../studio/workshop/WorkshopToasts.tsx";

export const TOAST_TOP_WITH_HEADER = 88;

const TOAST_OPTIONS: DefaultToastOptions = {
  duration: 4000,
  style: {
    pointerEvents: "none",
    maxWidth: "min(360px, calc(100vw - 32px))",
    background: "#18181b",
    color: "#f4f4f5",
    border: "1px solid rgba(255, 255, 255, 0.12)",
    fontSize: "14px",
    lineHeight: "1.35",
    padding: "8px 12px",
  },
  success: { iconTheme: { primary: "#a855f7", secondary: "#ffffff" } },
  error: { iconTheme: { primary: "#ef4444", secondary: "#ffffff" } },
};

// The toaster stays mounted in the workshop too (it keeps the toasts' times), drawing nothing
// itself there.
const drawnElsewhere = () => <></>;

export function FrameToaster() {
  const isWorkshopMode = useStudioStore((s) => s.isWorkshopMode);
  return (
    <>
      <Toaster
        position="top-center"
        containerStyle={{ top: TOAST_TOP_WITH_HEADER }}
        toastOptions={TOAST_OPTIONS}
      >
        {isWorkshopMode ? drawnElsewhere : undefined}
      </Toaster>
      <WorkshopToasts toastOptions={TOAST_OPTIONS} shown={isWorkshopMode} />
    </>
  );
}
