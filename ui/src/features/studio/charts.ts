import {
  ArcElement,
  BarElement,
  CategoryScale,
  Chart as ChartJS,
  Filler,
  Legend,
  LinearScale,
  LineElement,
  PointElement,
  Title,
  Tooltip,
} from "chart.js";

// Every chart of the studio comes through here, so each part Chart.js needs is registered once
// before the first chart draws.
ChartJS.register(
  ArcElement,
  BarElement,
  CategoryScale,
  Filler,
  Legend,
  LinearScale,
  LineElement,
  PointElement,
  Title,
  Tooltip,
);

const TICK = { color: "rgba(255, 255, 255, 0.4)", font: { size: 10, weight: "bold" as const } };
const GRID = { color: "rgba(255, 255, 255, 0.05)" };

export const BASE_CHART_OPTIONS = {
  responsive: true,
  maintainAspectRatio: false,
  plugins: { legend: { display: false } },
  scales: {
    x: { ticks: TICK, grid: GRID },
    y: { ticks: TICK, grid: GRID },
  },
};

export { TICK as CHART_TICK, GRID as CHART_GRID };
