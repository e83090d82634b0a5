import { render } from 'preact';
import './frame/theme.css';
import { App } from './frame/app';
import { guardHistory } from './components/leave-guard';

// Before the router starts listening, so that a refused back never reaches it.
guardHistory();

render(<App />, document.getElementById('root')!);
