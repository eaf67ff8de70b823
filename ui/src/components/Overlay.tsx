// Every layer laid over the whole window, and the stacking order they keep among themselves.
import clsx from "clsx";
import { motion, type HTMLMotionProps } from "motion/react";

const LAYERS = {
  // the studio's drawer shade, under the narrow windows' drawers
  shade: "z-40",
  drawer: "z-50",
  // sign-in and sign-up cover the frame; a ban covers them
  page: "z-[70]",
  ban: "z-[80]",
  // the download modal, the search, the gallery, the workspace sync
  modal: "z-[100]",
  // the patch archive, over the download modal
  archive: "z-[150]",
  // the install console and the session hand-over, over any modal
  console: "z-[200]",
  cook: "z-[250]",
  // a found game's question, over everything
  prompt: "z-[300]",
} as const;

export type OverlayLayer = keyof typeof LAYERS;

const FADE = { initial: { opacity: 0 }, animate: { opacity: 1 }, exit: { opacity: 0 } };

export type OverlayProps = HTMLMotionProps<"div"> & {
  layer: OverlayLayer;
  // content in the middle of the window
  centered?: boolean;
  // in and out by opacity, under an AnimatePresence
  fade?: boolean;
};

export function Overlay({
  layer,
  centered = false,
  fade = false,
  className,
  ...rest
}: OverlayProps) {
  return (
    <motion.div
      {...(fade ? FADE : {})}
      className={clsx(
        "fixed inset-0",
        LAYERS[layer],
        centered && "flex items-center justify-center",
        className,
      )}
      {...rest}
    />
  );
}
