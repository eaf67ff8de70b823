// The program's toaster: the toasts sit at the top centre, below the frame's header. In the
// workshop (which hides the header) the workshop draws them in its own title bar (AppToasts);
// toasts let every click through besides.
import { Toaster, type DefaultToastOptions } from "react-hot-toast";

export const TOAST_TOP_WITH_HEADER = 88;

export const TOAST_OPTIONS: DefaultToastOptions = {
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

export function FrameToaster({ drawnByWorkshop }: { drawnByWorkshop: boolean }) {
  return (
    <Toaster
      position="top-center"
      containerStyle={{ top: TOAST_TOP_WITH_HEADER }}
      toastOptions={TOAST_OPTIONS}
    >
      {drawnByWorkshop ? drawnElsewhere : undefined}
    </Toaster>
  );
}
