import { motion } from "motion/react";
import type { ReactNode } from "react";

interface ProgressStatProps {
  icon: ReactNode;
  label: string;
  percent: number;
}

export function ProgressStat({ icon, label, percent }: ProgressStatProps) {
  return (
    <div data-testid="progress-stat" className="space-y-2">
      <div className="flex items-center justify-between gap-3 text-sm">
        <span className="flex items-center gap-2 font-semibold text-kavrin-text-light">
          {icon}
          {label}
        </span>
        <span className="font-bold text-white tabular-nums">{percent}%</span>
      </div>
      <div className="h-2 overflow-hidden rounded-full bg-white/10">
        <motion.div
          initial={{ width: 0 }}
          whileInView={{ width: `${percent}%` }}
          viewport={{ once: true }}
          transition={{ duration: 1.5, ease: "easeOut" }}
          className="h-full rounded-full bg-gradient-to-r from-kavrin-purple-bright to-kavrin-cyan"
        />
      </div>
    </div>
  );
}
