import { motion } from "motion/react";
import { Overlay } from "../../components/Overlay.tsx";

interface SessionTransferPromptProps {
  onAccept: () => void;
  onDecline: () => void;
}

// Asked when a link from the website hands a session over while nobody is signed in here.
export function SessionTransferPrompt({ onAccept, onDecline }: SessionTransferPromptProps) {
  return (
    <Overlay
      layer="console"
      centered
      className="bg-black/70 p-4 backdrop-blur-sm"
      role="dialog"
      aria-modal="true"
      aria-labelledby="session-transfer-title"
    >
      <motion.div
        initial={{ opacity: 0, scale: 0.95, y: 10 }}
        animate={{ opacity: 1, scale: 1, y: 0 }}
        className="glass-dark max-h-full w-full max-w-sm overflow-y-auto rounded-3xl p-8 text-center shadow-2xl"
      >
        <div className="mb-4 text-5xl" aria-hidden="true">
          🔑
        </div>
        <h2 id="session-transfer-title" className="text-xl font-black text-white">
          Oturum Aktarma
        </h2>
        <p className="mt-3 text-sm leading-relaxed text-kavrin-text-dark">
          Web sitesindeki açık oturumunuz algılandı. Uygulamada da giriş yapmak ister misiniz?
        </p>
        <div className="mt-7 flex gap-3">
          <button
            type="button"
            onClick={onDecline}
            className="flex-1 rounded-xl border border-white/10 bg-white/5 py-3 text-sm font-bold text-white transition hover:bg-white/10"
          >
            Hayır
          </button>
          <button
            type="button"
            onClick={onAccept}
            className="flex-1 rounded-xl bg-kavrin-purple-bright py-3 text-sm font-bold text-white transition hover:brightness-110"
          >
            Evet, Giriş Yap
          </button>
        </div>
      </motion.div>
    </Overlay>
  );
}
