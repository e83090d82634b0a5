import { render } from 'preact';
import './frame/theme.css';

function App() {
  return <div class="flex h-screen items-center justify-center text-3xl font-bold">Quorvane</div>;
}

render(<App />, document.getElementById('root')!);
